// The clip decoder: cuts one normalised, faded 48 kHz mono clip out of a station's recording.
//
// Any thread may call decodeStation, several at once: the MP3 decoder state, the window and
// the two sample buffers (about 12.6 MB) are per thread, sized on a thread's first call or
// when it makes a DecodeHelper, and kept until the thread ends. It reads files and allocates
// the clip, so it never runs inside the audio callback except at the start of a run.
#pragma once

#include <memory>
#include <vector>

#include "catalog/station.h"

// Clip of 4800..1440000 samples into out (true), or false with out untouched.
// pos: seconds into the recording (reduced modulo dur). Writes decode log lines.
bool decodeStation(const Station& station, double pos, std::vector<float>& out);

// A second decoding thread for the thread that makes it, kept ready while it lives: while a
// thread holds one, its decodeStation calls decode the odd windows on the helper and the even
// ones themselves, and give the same clip, log lines and result as one thread does (the log
// lines of passed-over windows come once all six are decoded). Making one sizes the decoder
// buffers of both threads and touches their pages, so the first decode costs no more than
// later ones. The audio thread holds one while it serves, since the start of every run
// decodes a clip there; offline renders hold one for the render. With a single core, or no
// thread to be had, it only prepares the caller's buffers. Not copyable; the thread that made
// it destroys it (the helper is joined then, with its 12.6 MB of buffers).
class DecodeHelper {
public:
    DecodeHelper();
    ~DecodeHelper();
    DecodeHelper(const DecodeHelper&) = delete;
    DecodeHelper& operator=(const DecodeHelper&) = delete;

    struct Shared;  // the hand-over between the two threads (decoder.cpp)

private:
    std::unique_ptr<Shared> shared_;  // null without a helper thread
    Shared* previous_;                // the thread's helper before this one, if any
};

/*
 * Picks the program's mode from its arguments: --version and --help answer at once, then start-up
 * finds the program path, sets the folders and opens the decode log before --smoke tests the
 * device, --render writes a WAV file without a window, or the interactive scanner runs. The render
 * reads positional arguments, clamps or drops out-of-range values, sets the engine's echo, reverb
 * and sweep before rendering, and reports progress only to a terminal. Exit status is 0 on
 * success, 1 for a failed window or device, and 2 for an unwritable render.
 */
#include "app/modes.h"

#include <cstdio>
#include <cwchar>

#include "app/folders.h"
#include "app/interactive.h"
#include "kestrum_build_info.h"
#include "audio/device_output.h"
#include "audio/render_wav.h"
#include "base/program.h"
#include "base/sample_rate.h"
#include "catalog/station.h"
#include "engine/engine.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace {

// Base-10 integer with the usual leading-digits rule: leading blanks and a sign allowed,
// reading stops at the first non-digit, no digits gives 0.
long leadingInteger(const std::wstring& s) {
    // Numbers too large for a long saturate at LONG_MAX or LONG_MIN, which the seconds clamp and
    // the sweep range check then handle.
    return std::wcstol(s.c_str(), nullptr, 10);
}

// One line on a terminal's stderr while --render runs, rewritten in place and erased at the end.
struct ProgressLine {
    // -1 matches no real percent, so the first call, at 0%, always prints.
    int lastPercent = -1;
};

void showProgress(int64_t done, int64_t total, void* ctx) {
    auto* line = static_cast<ProgressLine*>(ctx);
    // Needs total above 0; for example, 720000 done of 1440000 gives 50.
    const int percent = int(done * 100 / total);
    // Writes only when the whole percent changes, so the line is rewritten at most 101 times.
    if (percent == line->lastPercent) return;
    line->lastPercent = percent;
    std::fprintf(stderr, "\rrendering %3d%%  %.1f s of %.0f s", percent, double(done) / kSampleRateHz,
                 double(total) / kSampleRateHz);
}

// The short usage of --help and -h: the modes, their arguments, exit codes and the switch.
constexpr const char* kUsage =
    "Usage: kestrum [--smoke | --render [out.wav [seconds [echo-word [reverb-word [sweep-ms]]]]]]\n"
    "\n"
    "  kestrum              open the scanner's window\n"
    "  kestrum --smoke      test the default audio device: open, start, 80 ms, stop, close\n"
    "  kestrum --render ... render the scanner into a 16-bit mono WAV file, no window:\n"
    "      out.wav          output path (default kestrum_render.wav in the current folder)\n"
    "      seconds          length, 1 to 600 (default 30)\n"
    "      echo-word        noecho switches the echo off; any other word keeps it on\n"
    "      reverb-word      verb switches the reverb on; any other word keeps it off\n"
    "      sweep-ms         time per channel, 10 to 2000 ms (default 200)\n"
    "  kestrum --version    print the version\n"
    "  kestrum --help, -h   print this help\n"
    "\n"
    "Exit status: 0 on success; 1 when the window (or, for --smoke, the audio device)\n"
    "cannot be opened; 2 when --render cannot write its file.\n"
    "\n"
    "Environment: KESTRUM_TRACE, set to anything, writes the decode log _decode.log and a\n"
    "CSV trace beside every rendered WAV file (out.wav.csv). See kestrum(1) for where the\n"
    "program keeps its files.\n";

int renderCommand(const std::vector<std::wstring>& args) {
    loadStations();
    RenderArgs ra = parseRenderArgs(args);
    Engine engine;
    if (ra.hasSweep) engine.sweepMs.store(ra.sweepMs);
    engine.echoOn.store(ra.echo ? 1 : 0);
    engine.verbOn.store(ra.verb ? 1 : 0);
    // The render starts with the effects already at their switched amounts: no ramp.
    engine.echoMix = ra.echo ? 1.0f : 0.0f;
    engine.verbMix = ra.verb ? 1.0f : 0.0f;
    ProgressLine line;
    const bool terminal = stderrIsTerminal();
    const bool ok = renderWav(ra.path, ra.seconds, engine, terminal ? showProgress : nullptr, &line);
    // The carriage return and the ANSI erase-to-end-of-line remove the progress line.
    if (terminal) std::fputs("\r\033[K", stderr);
    return ok ? 0 : 2;
}

}  // namespace

RenderArgs parseRenderArgs(const std::vector<std::wstring>& args) {
    RenderArgs ra;
    // args[0] is the program and args[1] is "--render", so the positional arguments start at index
    // 2.
    if (args.size() > 2) ra.path = args[2];
    if (args.size() > 3) {
        // Examples: "abc" reads as 0 and becomes 1, "900" becomes 600, and "-5" becomes 1.
        long s = leadingInteger(args[3]);
        if (s > 600) s = 600;
        if (s <= 0) s = 1;
        ra.seconds = int(s);
    }
    if (args.size() > 4) ra.echo = args[4] != L"noecho";
    if (args.size() > 5) ra.verb = args[5] == L"verb";
    if (args.size() > 6) {
        long ms = leadingInteger(args[6]);
        // A value outside 10..2000 is dropped, so hasSweep stays false and the engine's own sweep
        // time is kept.
        if (ms >= 10 && ms <= 2000) {
            ra.hasSweep = true;
            ra.sweepMs = float(ms);
        }
    }
    return ra;
}

int kestrumMain(const std::vector<std::wstring>& args) {
    // The two conventional questions are answered before start-up: they touch no file.
    if (args.size() >= 2 && args[1] == L"--version") {
        std::fputs("kestrum " KESTRUM_VERSION "\n", stdout);
        return 0;
    }
    if (args.size() >= 2 && (args[1] == L"--help" || args[1] == L"-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // This order matters: programFolderFrom sets g_dir, which applyProgramFolders reads, and the
    // decode log opens only once g_logDir is chosen.
    const std::wstring exe = programPath();
    programFolderFrom(exe);
    applyProgramFolders(exe, folderWritable);
    openDecodeLog();
    if (args.size() >= 2) {
        // The device test needs no station list, so stations are loaded only for the render and
        // the interactive mode.
        if (args[1] == L"--smoke") return audioDeviceTest() ? 0 : 1;
        if (args[1] == L"--render") return renderCommand(args);
    }
    loadStations();
    return runInteractive();
}

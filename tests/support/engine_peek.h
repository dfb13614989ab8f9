// The engine tests' view of an engine's private state and steps: references to its fields
// and calls of its private operations, bound to one engine for the view's lifetime. The
// dwell itself is read through Engine::dwell().
#pragma once

#include <cstdint>
#include <vector>

#include "engine/engine.h"

struct EngineTestPeek {
    explicit EngineTestPeek(Engine& engine)
        : e(engine), clock(e.clock), started(e.started), clipPos(e.clipPos), inFlight(e.inFlight),
          clips(e.clips), clipPhase(e.clipPhase), ready(e.ready), failed(e.failed), queued(e.queued),
          pending(e.pending), rng(e.rng), dropped(e.dropped), mix(e.mix), echoBuf(e.echoBuf), verb(e.verb) {}

    Engine& e;
    double& clock;
    bool& started;
    uint64_t& clipPos;
    int& inFlight;
    std::vector<std::vector<float>>& clips;
    std::vector<double>& clipPhase;
    std::vector<uint8_t>& ready;
    std::vector<uint8_t>& failed;
    std::vector<uint8_t>& queued;
    std::vector<int>& pending;
    uint64_t& rng;
    std::vector<float>& dropped;
    MixState& mix;
    std::vector<float>& echoBuf;
    Reverb& verb;

    int stationAt(int c) const { return e.stationAt(c); }
    double stationPos(int i) const { return e.stationPos(i); }
    void beginChannel(int c) { e.beginChannel(c); }
    void advance() { e.advance(); }
    void refreshStations() { e.refreshStations(); }
    float tuningFactor() const { return e.tuningFactor(); }
    void queueDecode(int i) { e.queueDecode(i); }
    void pumpDecode() { e.pumpDecode(); }
    void requestDecode(int i) { e.requestDecode(i); }
    void adoptClip(int i, std::vector<float>& clip) { e.adoptClip(i, clip); }
};

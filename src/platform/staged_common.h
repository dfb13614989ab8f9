// What the staged-file backends (base_staged_file.cpp, win32/base_staged_file.cpp) share:
// the temporary file's name beside the final one, the slots through which an interruption
// finds the temporary files to remove, and the state of one staged file with its commit. Internal to the platform
// layer. Names are in the system's own characters: char (UTF-8 bytes) or wchar_t (UTF-16).
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/paths.h"

// ---- Temporary names ----

// The temporary file for `base` in `dir`, from the next tag of `seed` (an xorshift64 state,
// seeded from the clock): "<dir><sep>.<base>.<12 hex digits>.part", which says whose it is;
// with shortName "<dir><sep>.kestrum-<12 hex digits>", for a folder whose names cannot be
// that long (the final name itself may well fit).
template <typename Char>
std::basic_string<Char> stagedTempName(const std::basic_string<Char>& dir, Char sep, const std::basic_string<Char>& base,
                                       uint64_t& seed, bool shortName) {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    const uint64_t tag = seed >> 16;  // 48 bits: 12 hex digits
    Char hex[12];
    for (int i = 0; i < 12; ++i) hex[i] = Char("0123456789abcdef"[(tag >> (44 - 4 * i)) & 15]);
    auto ascii = [](const char* s) {
        std::basic_string<Char> out;
        for (; *s; ++s) out.push_back(Char(*s));
        return out;
    };
    std::basic_string<Char> name = dir + sep;
    if (shortName) {
        name += ascii(".kestrum-");
        name.append(hex, 12);
    } else {
        name += Char('.') + base + Char('.');
        name.append(hex, 12);
        name += ascii(".part");
    }
    return name;
}

// ---- Clean-up slots ----

// The temporary files an interruption removes: a few slots of static storage, each free,
// claimed (its path written, the file not made yet) or armed (the file exists). The handler
// reads them with lock-free atomics and nothing else, as a POSIX signal handler may.
template <typename Char, size_t kPathChars>
class StagedSlots {
public:
    static constexpr int kSlots = 4;  // a render stages two files: the WAV and its trace

    // A slot holding `path`, claimed but not armed; -1 when none is free or the path is too
    // long (the file is then staged without the clean-up).
    int claim(std::basic_string_view<Char> path) {
        if (path.size() >= kPathChars) return -1;
        for (int i = 0; i < kSlots; ++i) {
            int expected = Free;
            if (!state_[i].compare_exchange_strong(expected, Claimed)) continue;
            std::char_traits<Char>::copy(path_[i], path.data(), path.size());
            path_[i][path.size()] = Char(0);
            return i;
        }
        return -1;
    }
    void arm(int slot) {
        if (slot >= 0) state_[slot].store(Armed);
    }
    void release(int& slot) {
        if (slot >= 0) state_[slot].store(Free);
        slot = -1;
    }
    // remove(path) for each armed slot's path: the interruption's clean-up.
    template <typename Remove>
    void removeArmed(Remove remove) const {
        for (int i = 0; i < kSlots; ++i)
            if (state_[i].load() == Armed) remove(path_[i]);
    }

private:
    enum : int { Free, Claimed, Armed };
    static_assert(std::atomic<int>::is_always_lock_free, "the interruption's handler reads the slot states");
    std::atomic<int> state_[kSlots]{};
    Char path_[kSlots][kPathChars]{};
};

// ---- The state of one staged file ----

// What a staged file holds on every system, and how it commits and cleans up. The backend's
// state derives from it and provides:
//   static bool syncFile(FILE*)         the data on the disk before the move makes it visible;
//   static bool moveFile(from, to)      a file over another, in one step;
//   static void removeFile(path)        deletes a file;
//   static StagedSlots<...>& slots()    its clean-up slots;
//   Guard                               a scope that holds off the interruption's clean-up
//                                       while a file and its slot change together.
template <typename Derived, typename Char>
class StagedState {
public:
    FILE* get() const { return file_.get(); }

    // Flushes and closes the file. Written in place, that is all; staged, it is moved over
    // the final file. A failure anywhere removes the temporary file. False on any write,
    // close or move error.
    bool commit() {
        if (!file_) return false;
        bool ok = std::fflush(file_.get()) == 0 && !std::ferror(file_.get());
        if (!direct_ && ok) ok = Derived::syncFile(file_.get());
        ok = (std::fclose(file_.release()) == 0) && ok;
        if (direct_) return ok;
        if (ok) {
            [[maybe_unused]] typename Derived::Guard held;
            ok = Derived::moveFile(temp_, final_);
            if (ok) Derived::slots().release(slot_);
        }
        if (ok) temp_.clear();
        else discard();
        return ok;
    }

protected:
    StagedState() = default;
    ~StagedState() {
        file_.reset();
        if (!temp_.empty()) discard();
    }

    // Removes the temporary file and forgets it.
    void discard() {
        {
            [[maybe_unused]] typename Derived::Guard held;
            Derived::removeFile(temp_);
            Derived::slots().release(slot_);
        }
        temp_.clear();
    }

    std::basic_string<Char> final_, temp_;  // the file the path names, and the temporary one beside it
    FileHandle file_;
    bool direct_ = false;  // written in place: nothing to move
    int slot_ = -1;        // the clean-up slot naming temp_, -1 for none
};

// Staged files on Windows: a temporary file beside the target, FlushFileBuffers, then
// MoveFileExW over the target; a console control handler removes the temporary files of an
// interrupted render (Ctrl+C, Ctrl+Break, the console closing) before the process ends as it
// otherwise would.
//
// Sections: clean-up on interruption, staged files.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/staged_common.h"
#include "platform/staged_file.h"

namespace {

// ---- Clean-up on interruption ----
// The handler runs on a thread of its own; it reads the armed paths from static storage.

constexpr size_t kSlotChars = 32768;  // the longest path Windows knows, terminator included

StagedSlots<wchar_t, kSlotChars> g_slots;

BOOL WINAPI removeStaged(DWORD) {
    g_slots.removeArmed([](const wchar_t* path) { DeleteFileW(path); });
    return FALSE;  // and on to the next handler: by default, the process ends
}

}  // namespace

struct InterruptCleanup::State {
    bool installed = SetConsoleCtrlHandler(removeStaged, TRUE) != 0;
    ~State() {
        if (installed) SetConsoleCtrlHandler(removeStaged, FALSE);
    }
};

// ---- Staged files ----

struct StagedFile::State : StagedState<StagedFile::State, wchar_t> {
    bool open(const std::wstring& finalPath, StagedFile::Target kind) {
        if (finalPath.empty() || finalPath.find(L'\0') != std::wstring::npos) return false;
        final_ = finalPath;
        const DWORD attrs = GetFileAttributesW(finalPath.c_str());
        if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return false;
        if (attrs != INVALID_FILE_ATTRIBUTES && !isDiskFile(finalPath)) {
            // A device such as NUL or a pipe: written in place, and never a trace.
            if (kind == StagedFile::Target::trace) return false;
            direct_ = true;
            file_.reset(_wfopen(finalPath.c_str(), L"wb"));
            return bool(file_);
        }
        const size_t sep = finalPath.find_last_of(L"\\/");
        const std::wstring dir = sep == std::wstring::npos ? std::wstring(L".") : finalPath.substr(0, sep);
        const std::wstring base = sep == std::wstring::npos ? finalPath : finalPath.substr(sep + 1);
        uint64_t seed = timeSeed();
        for (int attempt = 0; attempt < 16; ++attempt) {
            const std::wstring tmp = stagedTempName(dir, L'\\', base, seed, false);
            int slot = g_slots.claim(tmp);
            const HANDLE h = CreateFileW(tmp.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                const DWORD err = GetLastError();
                g_slots.release(slot);
                if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) continue;
                return false;
            }
            g_slots.arm(slot);
            temp_ = tmp;
            slot_ = slot;
            const int fd = _open_osfhandle(intptr_t(h), _O_WRONLY | _O_BINARY);
            if (fd < 0) {
                CloseHandle(h);
                discard();
                return false;
            }
            file_.reset(_fdopen(fd, "wb"));
            if (!file_) {
                _close(fd);
                discard();
                return false;
            }
            return true;
        }
        return false;
    }

    // ---- What StagedState asks of the system ----
    struct Guard {};  // the console's handler runs on a thread of its own: nothing to hold off
    static StagedSlots<wchar_t, kSlotChars>& slots() { return g_slots; }
    static bool syncFile(FILE* f) { return FlushFileBuffers(HANDLE(_get_osfhandle(_fileno(f)))) != 0; }
    static bool moveFile(const std::wstring& from, const std::wstring& to) {
        return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    }
    static void removeFile(const std::wstring& path) { DeleteFileW(path.c_str()); }

private:
    static bool isDiskFile(const std::wstring& path) {
        const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return true;  // staged; the move will tell
        const bool disk = GetFileType(h) == FILE_TYPE_DISK;
        CloseHandle(h);
        return disk;
    }
};

InterruptCleanup::InterruptCleanup() : state_(std::make_unique<State>()) {}
InterruptCleanup::~InterruptCleanup() = default;

StagedFile::StagedFile() : state_(std::make_unique<State>()) {}
StagedFile::~StagedFile() = default;

bool StagedFile::open(const std::wstring& finalPath, Target kind) { return state_->open(finalPath, kind); }
FILE* StagedFile::get() const { return state_->get(); }
bool StagedFile::commit() { return state_->commit(); }

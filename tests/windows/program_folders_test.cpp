// Where the Windows program keeps its files: beside itself when its folder can be written (a
// portable copy), else in %LOCALAPPDATA%\kestrum (the decode log and the radio folder) and the
// user's Music folder (the render button's files), as an installed copy under Program Files
// must. The folder's writability is handed to the choice, so both branches run under any
// account, an administrator's included.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "app/folders.h"
#include "base/program.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/saved_globals.h"
#include "support/temp_dir.h"
#include "ui/controller.h"

namespace {

// Sets or unsets environment variables of the C runtime for one scope, then puts back what
// was there.
class EnvScope {
public:
    void set(const std::wstring& name, const std::optional<std::wstring>& value) {
        if (!saved_.count(name)) saved_[name] = get(name);
        put(name, value);
    }
    static std::optional<std::wstring> get(const std::wstring& name) {
        const wchar_t* v = _wgetenv(name.c_str());
        return v ? std::optional<std::wstring>(v) : std::nullopt;
    }
    ~EnvScope() {
        for (const auto& [name, value] : saved_) put(name, value);
    }

private:
    static void put(const std::wstring& name, const std::optional<std::wstring>& value) {
        // An empty value removes the variable.
        _wputenv_s(name.c_str(), value ? value->c_str() : L"");
    }
    std::map<std::wstring, std::optional<std::wstring>> saved_;
};

bool writableFolder(const std::wstring&) { return true; }
bool readOnlyFolder(const std::wstring&) { return false; }

// A path of the test's temporary folder as Windows writes it.
std::wstring winPath(const std::string& path) { return std::filesystem::path(path).make_preferred().wstring(); }

std::string readAll(const std::wstring& path) {
    FileHandle f = openRegularFile(path);
    if (!f) return "(missing)";
    std::string text;
    char chunk[256];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f.get())) > 0) text.append(chunk, got);
    return text;
}

// A program folder "Kestrum" with kestrum.exe's path, a %LOCALAPPDATA% and a profile, all in
// one temporary folder; the XDG variables unset, as on a Windows machine.
struct Machine {
    Machine() {
        env.set(L"LOCALAPPDATA", local);
        env.set(L"USERPROFILE", profile);
        env.set(L"XDG_STATE_HOME", std::nullopt);
        env.set(L"XDG_DATA_HOME", std::nullopt);
    }
    TempDir tmp;
    std::wstring programDir = winPath(tmp.folder("/Program Files/Kestrum"));
    std::wstring exe = programDir + L"\\kestrum.exe";
    std::wstring local = winPath(tmp.path()) + L"\\Local";  // made by the program when needed
    std::wstring profile = winPath(tmp.folder("/profile"));
    EnvScope env;
};

}  // namespace

TEST(WindowsProgramFolders, BesideAWritableProgramElseLocalAppDataAndTheMusicFolder) {
    Machine m;
    // The Music folder is the shell's known folder, which the test cannot move; the profile
    // (%USERPROFILE%, set above) stands in where there is none.
    const std::wstring music = userMusicFolder();
    const std::wstring userRender = (music.empty() ? m.profile : music) + L"\\";
    const std::wstring beside = m.programDir + L"\\";
    struct Case {
        const char* name;
        FolderWritableCheck writable;
        bool radioBeside;
        ProgramFolders out;
    };
    const Case cases[] = {
        {"portable", writableFolder, false, {m.programDir + L"\\radio", m.programDir, beside}},
        {"portable with radio", writableFolder, true, {m.programDir + L"\\radio", m.programDir, beside}},
        {"installed", readOnlyFolder, false, {m.local + L"\\kestrum\\radio", m.local + L"\\kestrum", userRender}},
        {"installed, radio beside", readOnlyFolder, true, {m.programDir + L"\\radio", m.local + L"\\kestrum", userRender}},
    };
    for (const Case& c : cases) {
        const std::wstring radio = m.programDir + L"\\radio";
        ASSERT_TRUE(!c.radioBeside || makeFolders(radio)) << c.name;
        const ProgramFolders f = programFolders(m.exe, m.programDir, c.writable);
        std::filesystem::remove(radio);
        EXPECT_EQ(f.radio, c.out.radio) << c.name;
        EXPECT_EQ(f.logDir, c.out.logDir) << c.name;
        EXPECT_EQ(f.renderDir, c.out.renderDir) << c.name;
    }
}

TEST(WindowsProgramFolders, XdgVariablesCountOnlyAsAbsolutePathsAndARelativeLocalAppDataIsIgnored) {
    // Wine and Windows set %LOCALAPPDATA% to the known folder at log-on: the one the program
    // falls back to when the variable is unusable.
    const std::optional<std::wstring> knownLocal = EnvScope::get(L"LOCALAPPDATA");
    Machine m;
    const std::wstring state = winPath(m.tmp.path()) + L"\\state";
    m.env.set(L"XDG_STATE_HOME", state);
    m.env.set(L"XDG_DATA_HOME", L"relative\\data");
    ProgramFolders f = programFolders(m.exe, m.programDir, readOnlyFolder);
    EXPECT_EQ(f.logDir, state + L"\\kestrum");
    EXPECT_EQ(f.radio, m.local + L"\\kestrum\\radio");

    m.env.set(L"XDG_STATE_HOME", std::nullopt);
    m.env.set(L"XDG_DATA_HOME", std::nullopt);
    m.env.set(L"LOCALAPPDATA", L"AppData\\Local");
    f = programFolders(m.exe, m.programDir, readOnlyFolder);
    ASSERT_TRUE(knownLocal.has_value());
    EXPECT_EQ(f.logDir, *knownLocal + L"\\kestrum");
}

TEST(WindowsProgramFolders, DecodeLogGoesBesideAWritableProgramElseIntoLocalAppData) {
    Machine m;
    SavedGlobals saved;
    saved.save(g_dir, g_radioDir, g_logDir, g_renderDir);
    m.env.set(L"KESTRUM_TRACE", L"1");
    struct Case {
        const char* name;
        FolderWritableCheck writable;
        std::wstring log, absent;
    };
    const Case cases[] = {
        {"portable", writableFolder, m.programDir + L"\\_decode.log", m.local + L"\\kestrum\\_decode.log"},
        {"installed", readOnlyFolder, m.local + L"\\kestrum\\_decode.log", m.programDir + L"\\_decode.log"},
    };
    for (const Case& c : cases) {
        programFolderFrom(m.exe);
        applyProgramFolders(m.exe, c.writable);
        openDecodeLog();
        ASSERT_NE(g_dbg, nullptr) << c.name;
        dbgLog("probe %d %ls\n", 7, L"\u00e9t\u00e9");
        std::fclose(g_dbg);
        g_dbg = nullptr;
        EXPECT_EQ(readAll(c.log), "probe 7 \xc3\xa9t\xc3\xa9\n") << c.name;
        EXPECT_FALSE(std::filesystem::exists(c.absent)) << c.name;
        std::filesystem::remove(c.log);
    }
}

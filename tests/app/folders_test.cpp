// Where the program's files go: beside a program whose folder can be written, else in the
// user's own folders, each falling back where the user's folder is unknown.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "app/folders.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

TEST(ProgramFolderChoice, BesideAWritableProgramElseTheUsersFolders) {
    const UserFolders user{L"/home/ann", L"/home/ann/Music", L"/home/ann/.local/state", L"/home/ann/.local/share"};
    const UserFolders noMusic{L"/home/ann", L"", L"/st", L"/da"};
    const UserFolders nothing{};
    struct Case {
        const char* name;
        std::wstring path, dir;
        bool writable, radioBeside;
        UserFolders user;
        ProgramFolders out;
    };
    const Case cases[] = {
        {"build tree", L"/src/build/kestrum", L"/src/build", true, false, user,
         {L"/src/build/radio", L"/src/build", L"/src/build/"}},
        {"writable with radio", L"/opt/k/kestrum", L"/opt/k", true, true, user, {L"/opt/k/radio", L"/opt/k", L"/opt/k/"}},
        {"path unknown", L"", L".", true, false, user, {L"./radio", L".", L""}},
        {"installed", L"/usr/bin/kestrum", L"/usr/bin", false, false, user,
         {L"/home/ann/.local/share/kestrum/radio", L"/home/ann/.local/state/kestrum", L"/home/ann/Music/"}},
        {"installed, radio beside", L"/opt/k/kestrum", L"/opt/k", false, true, user,
         {L"/opt/k/radio", L"/home/ann/.local/state/kestrum", L"/home/ann/Music/"}},
        {"installed, no music folder", L"/usr/bin/kestrum", L"/usr/bin", false, false, noMusic,
         {L"/da/kestrum/radio", L"/st/kestrum", L"/home/ann/"}},
        {"installed, nothing known", L"/usr/bin/kestrum", L"/usr/bin", false, false, nothing,
         {L"/usr/bin/radio", L"/usr/bin", L"/usr/bin/"}},
    };
    for (const Case& c : cases) {
        const ProgramFolders f = chooseFolders(c.path, c.dir, c.writable, c.radioBeside, c.user);
        EXPECT_EQ(f.radio, c.out.radio) << c.name;
        EXPECT_EQ(f.logDir, c.out.logDir) << c.name;
        EXPECT_EQ(f.renderDir, c.out.renderDir) << c.name;
    }
}

namespace {

bool writableFolder(const std::wstring&) { return true; }
bool readOnlyFolder(const std::wstring&) { return false; }

}  // namespace

// The same choice with the user's folders as this process finds them: the writability check
// is handed in, so the installed branch runs whatever the test's account may write.
TEST(ProgramFolderChoice, TheUsersFoldersComeFromTheXdgVariablesOnlyForAFolderThatCannotBeWritten) {
    TempDir tmp;
    const std::string home = tmp.folder("/home"), state = tmp.folder("/state"), data = tmp.folder("/data");
    // Each variable is put back when the test ends, so that other tests see the machine's.
    struct Saved {
        const char* name;
        std::string value;
        bool set;
    } saved[] = {{"HOME", "", false}, {"XDG_STATE_HOME", "", false}, {"XDG_DATA_HOME", "", false},
                 {"XDG_CONFIG_HOME", "", false}};
    for (Saved& v : saved)
        if (const char* old = getenv(v.name)) v = {v.name, old, true};
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", tmp.folder("/config").c_str(), 1);  // no user-dirs.dirs: no music folder
    const std::wstring dir = utf8ToWide(tmp.folder("/opt/k")), exe = dir + L"/kestrum";

    const ProgramFolders beside = programFolders(exe, dir, writableFolder);
    EXPECT_EQ(beside.radio, dir + L"/radio");
    EXPECT_EQ(beside.logDir, dir);
    EXPECT_EQ(beside.renderDir, dir + L"/");
    const ProgramFolders user = programFolders(exe, dir, readOnlyFolder);
    EXPECT_EQ(user.radio, utf8ToWide(data) + L"/kestrum/radio");
    EXPECT_EQ(user.logDir, utf8ToWide(state) + L"/kestrum");
    EXPECT_EQ(user.renderDir, utf8ToWide(home) + L"/");

    for (const Saved& v : saved) {
        if (v.set) setenv(v.name, v.value.c_str(), 1);
        else unsetenv(v.name);
    }
}

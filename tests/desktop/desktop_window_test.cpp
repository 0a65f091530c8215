/*
 * Runs the real engine against a private X server and checks which window it opens, what that
 * window shows and how the engine ends. A test starts the virtual display first, because its
 * constructor sets DISPLAY, then installs the libraries whose effect it wants to see, and starts
 * the engine last. From there it watches from outside: it polls window titles and pixels through
 * Xlib, clicks with xdotool, and reads the exit code and the database files. DISPLAY and PATH
 * belong to the whole test process, so they are put back afterwards.
 */
#include "engine/startup_options.h"
#include "tests/support/http_client.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this; posix_spawnp below hands it to Xvfb.
extern char** environ;

namespace {

const std::string kPlayerTitle = "Orvane Music: Offline Player";
const std::string kControllerTitle = kPlayerTitle + " \u2014 Engine Running";

void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// A private X server for one test, its display put into this process's environment.
class VirtualDisplay {
public:
    // With -displayfd, Xvfb picks a free display number itself and writes it with a newline to the
    // given descriptor once it accepts connections. That avoids both a fixed number that may be
    // taken and a guess at how long the start takes.
    VirtualDisplay() {
        int numberPipe[2];
        if (::pipe(numberPipe) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child gets the pipe's write end as descriptor 9, the number named in argv below.
        posix_spawn_file_actions_adddup2(&actions, numberPipe[1], 9);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        char* argv[] = {const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>("9"),
                        const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("1600x1000x24"),
                        const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr};
        // On failure pid_ is -1, which keeps the read loop from running and tells Stop there is no
        // process to end.
        if (posix_spawnp(&pid_, "Xvfb", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(numberPipe[1]);
        // This process's copy of the write end is closed by now, so if Xvfb dies the read meets
        // end of file instead of waiting. Otherwise digits are gathered up to the newline, with at
        // most 15 seconds of silence before each: "99\n" becomes ":99".
        std::string number;
        pollfd entry{numberPipe[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && ::poll(&entry, 1, 15000) > 0 && ::read(numberPipe[0], &c, 1) == 1 && c != '\n') number += c;
        ::close(numberPipe[0]);
        // Without a number display_ stays null, and the test stops at its Ready check.
        if (number.empty()) return;
        name_ = ":" + number;
        ::setenv("DISPLAY", name_.c_str(), 1);
        display_ = XOpenDisplay(name_.c_str());
    }
    // DISPLAY is removed so that later tests do not start against a server that is gone.
    ~VirtualDisplay() {
        Stop();
        ::unsetenv("DISPLAY");
    }
    // May be called twice, as when a test stops the display early and the destructor follows: the
    // null pointer and the -1 make the second call do nothing.
    void Stop() {
        // Our own connection is closed before the server is killed, because Xlib by default exits
        // the process when it finds a connection broken.
        if (display_) XCloseDisplay(display_);
        display_ = nullptr;
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    bool Ready() const { return display_ != nullptr; }
    Display* X() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

// Runs a command line with the shell and returns what it printed.
std::string Capture(const std::string& command) {
    // The result is standard output alone; the command's exit status is dropped, and a shell that
    // cannot be started gives "".
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
        ::pclose(pipe);
    }
    return out;
}

// The UTF-8 title a window carries for window managers, "" when it has none.
std::string WindowTitle(Display* display, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    std::string title;
    // The length 1024 counts 32-bit units, so up to 4096 bytes of title are read. For UTF8_STRING
    // data the items are single bytes, which makes `count` the byte length.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
            Success && data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

bool Viewable(Display* display, Window window) {
    XWindowAttributes attributes;
    // IsViewable means that the window and all its ancestors are mapped, so a window that was
    // created but not yet shown does not count.
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The top-level window showing exactly this title, 0 while there is none.
unsigned long FindWindow(Display* display, const std::string& title) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    unsigned long found = 0;
    XSync(display, False);
    // Looking at the root's direct children is enough: VirtualDisplay starts no window manager
    // that would put the windows inside frames of its own.
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i)
            if (WindowTitle(display, children[i]) == title && Viewable(display, children[i])) found = children[i];
        XFree(children);
    }
    return found;
}

// Just the pauses are counted, so the time spent on the lookups comes on top of `waitMs`.
unsigned long WaitForWindow(Display* display, const std::string& title, int waitMs = 60000) {
    for (int waited = 0; waited < waitMs; waited += 200) {
        if (const unsigned long id = FindWindow(display, title)) return id;
        Pause(200);
    }
    return 0;
}

std::pair<int, int> WindowSize(Display* display, unsigned long window) {
    // Zeroed so that a failed query reports 0 by 0 rather than leftover memory.
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return {attributes.width, attributes.height};
}

// How many different colours the window shows: one or two for a blank page.
size_t ColoursShown(Display* display, unsigned long window) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return 0;
    // XGetImage needs the window to be viewable and to lie within the screen; the 1600x1000
    // display leaves room for the 1380x860 player window.
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return 0;
    std::set<unsigned long> colours;
    // Every second pixel of every second row is enough to tell a drawn page from a blank one: 690
    // x 430 samples for a 1380x860 window.
    for (int y = 0; y < image->height; y += 2)
        for (int x = 0; x < image->width; x += 2) colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
    return colours.size();
}

// What a window manager sends when the user clicks the close box.
void AskToClose(Display* display, unsigned long window) {
    // Closing is a request here: WM_DELETE_WINDOW lets the program run its own shutdown, whereas
    // destroying the window from outside would skip it.
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    // Format 32 makes Xlib read the data as longs, whatever the size of a long.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window.
    XSendEvent(display, window, False, NoEventMask, &event);
    // The callers wait for the engine's exit next and make no more X calls, so the event would
    // stay in Xlib's buffer without this.
    XFlush(display);
}

// The coordinates count from the window's top left corner, wherever the window stands on the
// screen.
void ClickAt(unsigned long window, int x, int y) {
    Capture("xdotool mousemove --window " + std::to_string(window) + " " + std::to_string(x) + " " + std::to_string(y) +
            " click 1");
}

// Saved beside the browser tests' screenshots when the run names a folder for them.
void SaveScreenshot(unsigned long window, const std::string& name) {
    const char* output = std::getenv("ORVANE_TEST_OUTPUT");
    if (!output) return;
    std::filesystem::create_directories(output);
    Capture("import -window " + std::to_string(window) + " '" + output + "/" + name + "'");
}

// The colour at the middle of the window as 0xRRGGBB.
unsigned long CentreColour(Display* display, unsigned long window) {
    const auto [width, height] = WindowSize(display, window);
    // Reads a single pixel, at (690, 430) for a 1380x860 window.
    XImage* image = XGetImage(display, window, width / 2, height / 2, 1, 1, AllPlanes, ZPixmap);
    // A failed read looks like black, so black cannot serve as a colour to wait for.
    if (!image) return 0;
    // Keeps the 24 colour bits, since a pixel value may carry more above them.
    const unsigned long colour = XGetPixel(image, 0, 0) & 0xffffff;
    XDestroyImage(image);
    return colour;
}

// Waits until the middle of the window shows one of `colours`; 0 when none came.
unsigned long WaitForColour(Display* display, unsigned long window, const std::set<unsigned long>& colours) {
    // Gives up after about 30 seconds of pauses. Callers list the failure colours as well, so a
    // bad result is reported at once and not as a timeout.
    for (int waited = 0; waited < 30000; waited += 100) {
        const unsigned long shown = CentreColour(display, window);
        if (colours.count(shown)) return shown;
        Pause(100);
    }
    return 0;
}

// Takes the window off the screen for a while, as minimising it does, and brings it back.
void HideForAWhile(unsigned long window) {
    // --sync waits until the window has really changed state, so the three seconds are spent
    // hidden. The page's limits depend on that length: 20 of about 60 ticks, and 1.5 of about 3
    // seconds of audio.
    Capture("xdotool windowunmap --sync " + std::to_string(window));
    Pause(3000);
    Capture("xdotool windowmap --sync " + std::to_string(window));
}

// A page that checks what the player needs while its window is hidden: its
// timers keep their pace and its audio keeps playing. It shows where it is by
// its colour, since the test sees nothing else of it.
constexpr unsigned long kReady = 0x0000ff, kTimersThrottled = 0xffff00, kPlaying = 0x00ffff, kNoAudio = 0xff00ff,
                        kAudioStalled = 0xff8000, kAllKeptRunning = 0x00ff00;
// The page judges itself each time it becomes visible again. The first return checks the ticks
// counted while hidden and, if there were enough, starts the audio; the second compares the audio
// position with the one noted at hiding. The colours painted here must match the constants above,
// and the body fills the window so that its middle shows them. The minute of sound outlasts both
// hidden spells, so it cannot end early and look stalled.
constexpr char kBackgroundPage[] = R"(<!doctype html><html><body style="margin:0;height:100vh;background:#808080">
<script>
const paint = (colour) => { document.body.style.background = colour; };
let hiddenTicks = 0, phase = 'timers', audio = null, audioAtHide = 0;
setInterval(() => { if (document.hidden) hiddenTicks++; }, 50);
// One minute of 8 kHz silence as a WAV file: enough to hear nothing and to be timed.
function silence() {
  const samples = 8000 * 60, bytes = new Uint8Array(44 + samples), view = new DataView(bytes.buffer);
  const text = (at, value) => [...value].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF'); view.setUint32(4, 36 + samples, true); text(8, 'WAVEfmt ');
  view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 1, true);
  view.setUint32(24, 8000, true); view.setUint32(28, 8000, true); view.setUint16(32, 1, true);
  view.setUint16(34, 8, true); text(36, 'data'); view.setUint32(40, samples, true); bytes.fill(128, 44);
  return URL.createObjectURL(new Blob([bytes], {type: 'audio/wav'}));
}
document.addEventListener('visibilitychange', () => {
  if (document.hidden) { hiddenTicks = 0; if (audio) audioAtHide = audio.currentTime; return; }
  if (phase === 'timers') {
    // Three seconds of 50 ms ticks are sixty; a throttled page gets about three.
    if (hiddenTicks < 20) return paint('#ffff00');
    phase = 'audio';
    audio = new Audio(silence());
    audio.addEventListener('playing', () => paint('#00ffff'), {once: true});
    audio.addEventListener('error', () => paint('#ff00ff'));
    audio.play().catch(() => paint('#ff00ff'));
  } else {
    paint(audio.currentTime - audioAtHide >= 1.5 ? '#00ff00' : '#ff8000');
  }
});
paint('#0000ff');
</script></body></html>)";

// SQLite folds the write-ahead log into the database and removes it when the last connection
// closes in order, so a log with content means the engine ended without that. The database itself
// must exist, or a run that never made one would pass.
bool WalFoldedBack(const ProgramFolder& folder) {
    const std::string wal = folder.Path("data/orvane_music.sqlite3-wal");
    return std::filesystem::exists(folder.Path("data/orvane_music.sqlite3")) &&
           (!std::filesystem::exists(wal) || std::filesystem::file_size(wal) == 0);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream split(text);
    for (std::string line; std::getline(split, line);) lines.push_back(line);
    return lines;
}

// Gives a test its own program folder with the engine and the built pages, but no window
// libraries. Which of those a test installs decides what opens: the player window with
// orvane_webview.so, the controller window with orvane_desktop.so alone.
class DesktopWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The toolkits keep caches for the whole process; only real faults should stop the engine.
        ::setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
        folder_.InstallEngine();
        std::filesystem::copy(ORVANE_DIST_DIR "/ui", folder_.Path("ui"),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    }
    // Undoes RecordBrowserOpens, whose change of PATH would otherwise reach the tests that follow.
    void TearDown() override { ::setenv("PATH", path_.c_str(), 1); }
    void InstallLibrary(const std::string& name) const {
        std::filesystem::copy_file(ORVANE_DIST_DIR "/" + name, folder_.Path(name));
    }
    // Puts a recording xdg-open first on PATH; each call adds its argument as a line to "opened.txt".
    void RecordBrowserOpens() {
        // The script takes the place of the real xdg-open, so no browser starts and the test can
        // read which addresses were asked for.
        folder_.Write("bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + folder_.Path("opened.txt") + "'\n");
        std::filesystem::permissions(folder_.Path("bin/xdg-open"), std::filesystem::perms::owner_all);
        ::setenv("PATH", (folder_.Path("bin") + ":" + std::getenv("PATH")).c_str(), 1);
    }
    std::vector<std::string> WaitForOpens(size_t count) const {
        // Returns what is there even when the time runs out, so callers check the size before they
        // index into it.
        for (int waited = 0; waited < 20000 && Lines(folder_.Read("opened.txt")).size() < count; waited += 100) Pause(100);
        return Lines(folder_.Read("opened.txt"));
    }
    ProgramFolder folder_;
    // Saved when the fixture is built, before a test body can put its own folder in front.
    const std::string path_ = std::getenv("PATH");
};

// With both libraries installed the player window must win: no controller window and no browser
// beside it.
TEST_F(DesktopWindowTest, ThePlayerOpensInItsOwnWindowAndClosingItShutsDownInOrder) {
    VirtualDisplay display;
    ASSERT_TRUE(display.Ready());
    InstallLibrary("orvane_webview.so");
    InstallLibrary("orvane_desktop.so");
    RecordBrowserOpens();
    // Declared after the display, so it is destroyed before the display goes away.
    EngineProcess engine(folder_, "");
    const unsigned long window = WaitForWindow(display.X(), kPlayerTitle);
    ASSERT_NE(window, 0u) << engine.Output();
    EXPECT_EQ(FindWindow(display.X(), kControllerTitle), 0u);
    EXPECT_EQ(WindowSize(display.X(), window), std::make_pair(1380, 860));
    EXPECT_EQ(folder_.Read("opened.txt"), "");  // the player is in the window, not in a browser

    size_t colours = 0;
    // The page takes a while to draw, so the count is repeated until it reaches 64 or a minute of
    // pauses has passed; `colours` keeps the last count for the check below.
    for (int waited = 0; waited < 60000 && (colours = ColoursShown(display.X(), window)) < 64; waited += 500) Pause(500);
    SaveScreenshot(window, "desktop-player-window.png");
    EXPECT_GE(colours, 64u) << "the window shows a blank page";

    AskToClose(display.X(), window);
    EXPECT_EQ(engine.WaitForExit(20000), 0) << engine.Output();
    EXPECT_TRUE(WalFoldedBack(folder_));
}

TEST_F(DesktopWindowTest, ThePlayerKeepsItsTimersAndAudioRunningWhileItsWindowIsHidden) {
    VirtualDisplay display;
    ASSERT_TRUE(display.Ready());
    InstallLibrary("orvane_webview.so");
    // The test page takes the place of the player's own, so the window under test is the real one
    // while its content reports on itself.
    folder_.Write("ui/index.html", kBackgroundPage);
    // The built page's compressed copies would be sent in place of this one.
    for (const char* copy : {"ui/index.html.br", "ui/index.html.gz"}) std::filesystem::remove(folder_.Path(copy));
    EngineProcess engine(folder_, "");
    const unsigned long window = WaitForWindow(display.X(), kPlayerTitle);
    ASSERT_NE(window, 0u) << engine.Output();
    // The script must have run before the window is hidden, or its first visibility change would
    // be missed.
    ASSERT_EQ(WaitForColour(display.X(), window, {kReady}), kReady);

    HideForAWhile(window);
    // All three outcomes of the first return are waited for; the ready blue is left out because it
    // may still show for a moment.
    const unsigned long afterTimers = WaitForColour(display.X(), window, {kTimersThrottled, kPlaying, kNoAudio});
    ASSERT_NE(afterTimers, kTimersThrottled) << "timers slowed down while the window was hidden";
    ASSERT_EQ(afterTimers, kPlaying) << "the page could not play audio without a click";

    HideForAWhile(window);
    // The playing colour is still on screen until the page judges the second return, so it is not
    // among the colours waited for.
    const unsigned long afterAudio = WaitForColour(display.X(), window, {kAudioStalled, kAllKeptRunning});
    EXPECT_EQ(afterAudio, kAllKeptRunning) << "audio stopped while the window was hidden";

    AskToClose(display.X(), window);
    EXPECT_EQ(engine.WaitForExit(20000), 0) << engine.Output();
}

TEST_F(DesktopWindowTest, WithoutThePlayerWindowTheBrowserOpensAndTheControllerWindowRunsTheEngine) {
    VirtualDisplay display;
    ASSERT_TRUE(display.Ready());
    InstallLibrary("orvane_desktop.so");
    RecordBrowserOpens();
    EngineProcess engine(folder_, "");
    const unsigned long window = WaitForWindow(display.X(), kControllerTitle);
    ASSERT_NE(window, 0u) << engine.Output();
    EXPECT_EQ(WindowSize(display.X(), window), std::make_pair(480, 190));
    const std::vector<std::string> first = WaitForOpens(1);
    ASSERT_EQ(first.size(), 1u);
    // rfind with position 0 is a test for the beginning of the text; the port after it is
    // different from run to run.
    EXPECT_EQ(first[0].rfind("http://127.0.0.1:", 0), 0u);
    // Shows that the address handed to the browser leads to a running engine.
    EXPECT_EQ(HttpFetch(ParsePortFromUrl(first[0], 0), "GET", "/api/state").status, 200);

    SaveScreenshot(window, "desktop-controller-window.png");
    // Clicks at (123, 116) in the 480x190 window; the point is fixed, so a change of the layout
    // has to be followed here.
    ClickAt(window, 18 + 105, 98 + 18);  // "Open Application Window"
    const std::vector<std::string> again = WaitForOpens(2);
    ASSERT_EQ(again.size(), 2u);
    // The button must open the same address again, port included, and not start a second server.
    EXPECT_EQ(again[1], first[0]);

    ClickAt(window, 244 + 100, 98 + 18);  // "Save & Quit"
    EXPECT_EQ(engine.WaitForExit(20000), 0) << engine.Output();
    EXPECT_TRUE(WalFoldedBack(folder_));
}

TEST_F(DesktopWindowTest, AStopSignalWhileAWindowIsOpenShutsDownInOrder) {
    VirtualDisplay display;
    ASSERT_TRUE(display.Ready());
    InstallLibrary("orvane_desktop.so");
    RecordBrowserOpens();
    // Both signals run in the same folder, so the second engine starts on the database the first
    // one left behind.
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        EngineProcess engine(folder_, "");
        ASSERT_NE(WaitForWindow(display.X(), kControllerTitle), 0u) << engine.Output();
        EXPECT_EQ(engine.Stop(signalNumber, 20000), 0) << signalNumber << engine.Output();
        EXPECT_TRUE(WalFoldedBack(folder_));
        // Waits for the old window to vanish, because the next round looks for the same title and
        // could take it for the new engine's window.
        for (int waited = 0; waited < 5000 && FindWindow(display.X(), kControllerTitle) != 0; waited += 100) Pause(100);
    }
}

TEST_F(DesktopWindowTest, ADisplayThatGoesAwayEndsTheEngineInOrder) {
    VirtualDisplay display;
    ASSERT_TRUE(display.Ready());
    InstallLibrary("orvane_desktop.so");
    RecordBrowserOpens();
    EngineProcess engine(folder_, "");
    ASSERT_NE(WaitForWindow(display.X(), kControllerTitle), 0u) << engine.Output();
    // Kills the X server under the running engine. From here on X() is null, so the test can judge
    // just the exit code and the files.
    display.Stop();
    EXPECT_EQ(engine.WaitForExit(20000), 0) << engine.Output();
    EXPECT_TRUE(WalFoldedBack(folder_));
}

TEST_F(DesktopWindowTest, WithoutAUsableDisplayTheEngineServesHeadless) {
    InstallLibrary("orvane_webview.so");
    InstallLibrary("orvane_desktop.so");
    RecordBrowserOpens();
    // Both libraries are installed, so the display is the one thing lacking: first DISPLAY is not
    // set at all, then it names a server that does not exist.
    for (const char* display : {"", ":1987"}) {  // none, and one nobody answers
        if (*display) ::setenv("DISPLAY", display, 1); else ::unsetenv("DISPLAY");
        EngineProcess engine(folder_, "");
        // There is no window to wait for, so the listening line tells when the engine is ready.
        const std::string url = engine.WaitForListeningLine(20000);
        ASSERT_FALSE(url.empty()) << display << engine.Output();
        EXPECT_EQ(HttpFetch(engine.Port(), "GET", "/api/state").status, 200);
        EXPECT_EQ(engine.Stop(SIGTERM), 0) << engine.Output();
        EXPECT_TRUE(WalFoldedBack(folder_));
    }
    ::unsetenv("DISPLAY");
    // Checked after both rounds: a headless engine must not try to open a browser either.
    EXPECT_EQ(folder_.Read("opened.txt"), "");
}

}  // namespace

/*
 * Runs an Xvfb server as a child process and works the windows on it over two routes: an Xlib
 * connection that lists, focuses, closes and measures them, and the xdotool program, started once
 * per action, that makes the pointer and key input. The constructor opens the connection last, so
 * a non-null connection means that the server started and gave its display number. Without a
 * connection the searches find nothing and the actions return false. Each search reads the window
 * tree afresh, and the waiting methods repeat it until a time limit. Keys go to whichever window
 * has the focus, so Focus has to come before Type or Key.
 */
#include "tests/client/program/VirtualDisplay.h"

#include <QElapsedTimer>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>

// After every Qt header: Xlib's macros (None, Status, Bool...) would clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// The header holds the connection as void*, so that its users do not get Xlib's macros; here it
// gets its type back.
Display* Connection(void* Handle) {
    return static_cast<Display*>(Handle);
}

// A window can go away between the query and the look at it: that is no failure here.
int IgnoreErrors(Display*, XErrorEvent*) {
    // Xlib's default handler would end the process. With this one, the failed call reports through
    // its own return value and the callers skip that window.
    return 0;
}

QString Title(Display* D, Window W) {
    const Atom netName = XInternAtom(D, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(D, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, rest = 0;
    unsigned char* data = nullptr;
    QString title;
    // The length counts 32-bit units, so at most 4096 bytes of a title are read. A window without
    // the property also gives Success, but leaves data null.
    if (XGetWindowProperty(D, W, netName, 0, 1024, False, utf8, &type, &format, &items, &rest,
                           &data) == Success &&
        data) {
        // Format 8 means that items counts bytes, which is the length fromUtf8 needs.
        if (type == utf8 && format == 8) {
            title = QString::fromUtf8(reinterpret_cast<const char*>(data), int(items));
        }
        XFree(data);
        if (!title.isEmpty()) {
            return title;
        }
    }
    // Reached when the UTF-8 title is missing, empty or of another type: the older WM_NAME
    // property is the fallback.
    char* name = nullptr;
    if (XFetchName(D, W, &name) && name) {
        title = QString::fromLatin1(name);
        XFree(name);
    }
    return title;
}

// The shown top-level windows with their titles (without a window manager every top-level
// window is a child of the root).
QList<QPair<Window, QString>> Shown(Display* D) {
    QList<QPair<Window, QString>> out;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(D, DefaultRootWindow(D), &root, &parent, &children, &count)) {
        return out;
    }
    // The server lists children from the bottom of the stack to the top, so of several windows
    // with one title the lowest comes first.
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes;
        if (XGetWindowAttributes(D, children[i], &attributes) &&
            attributes.map_state == IsViewable) {
            out.append({children[i], Title(D, children[i])});
        }
    }
    if (children) {
        XFree(children);
    }
    return out;
}

} // namespace

TVirtualDisplay::TVirtualDisplay() {
    // Xlib has one such handler for the whole process, not one per connection, so this also covers
    // other Xlib code running in the test.
    XSetErrorHandler(IgnoreErrors);
    // The server picks a free display number and writes it to our pipe once it accepts
    // connections.
    FServer.setProgram(QStringLiteral("Xvfb"));
    FServer.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                          QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1280x1024x24")});
    // Only stderr is passed on to the test's output; stdout stays a pipe, because the display
    // number arrives on it.
    FServer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The server ends with the test even when the test itself dies (a crash is what some
    // of these tests look for): it never outlives it.
    FServer.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    FServer.start();
    if (!FServer.waitForStarted(10000)) {
        FError = QStringLiteral("Xvfb does not start: %1 (scripts/setup.sh installs it)").arg(FServer.errorString());
        return;
    }
    QByteArray number;
    QElapsedTimer waited;
    waited.start();
    // The newline marks the number as complete: without that check, a first piece "1" of "12\n"
    // would pass for display 1. The loop also ends when the server exits early or after about 30
    // seconds.
    while (!number.contains('\n') && waited.elapsed() < 30000 && FServer.state() == QProcess::Running) {
        FServer.waitForReadyRead(1000);
        number += FServer.readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        FError = QStringLiteral("Xvfb gave no display number");
        return;
    }
    FName = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
    FConnection = XOpenDisplay(FName.toLatin1().constData());
    if (!FConnection) {
        FError = QStringLiteral("cannot connect to the virtual display %1").arg(FName);
    }
}

TVirtualDisplay::~TVirtualDisplay() {
    if (FConnection) {
        // This must come before the server is stopped: Xlib treats a lost server as fatal and
        // would end the test process.
        XCloseDisplay(Connection(FConnection));
    }
    if (FServer.state() != QProcess::NotRunning) {
        // A polite stop lets the server clean up after itself; kill is the last resort after 15
        // seconds.
        FServer.terminate();
        if (!FServer.waitForFinished(15000)) {
            FServer.kill();
            FServer.waitForFinished(5000);
        }
    }
}

QList<uint32_t> TVirtualDisplay::Windows(const QString& Title) {
    QList<uint32_t> out;
    if (!FConnection) {
        return out;
    }
    for (const auto& [window, title] : Shown(Connection(FConnection))) {
        if (title == Title) {
            // X window ids fit in 32 bits, although Xlib's type is an unsigned long, so the cast
            // loses nothing.
            out.append(uint32_t(window));
        }
    }
    return out;
}

QStringList TVirtualDisplay::Titles() {
    QStringList out;
    if (FConnection) {
        for (const auto& shown : Shown(Connection(FConnection))) {
            out.append(shown.second);
        }
    }
    return out;
}

uint32_t TVirtualDisplay::WaitForWindow(const QString& Title, int Ms) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const QList<uint32_t> found = Windows(Title);
        if (!found.isEmpty()) {
            return found.first();
        }
        // Checked only after a failed search, so even Ms = 0 looks once.
        if (waited.elapsed() > Ms) {
            return 0;
        }
        // qWait keeps this process's event loop running, so windows that the test itself shows can
        // still appear and paint.
        QTest::qWait(100);
    }
}

bool TVirtualDisplay::WaitUntilGone(const QString& Title, int Ms) {
    QElapsedTimer waited;
    waited.start();
    // A title that was never shown counts as gone at once, so wait for the window to appear first
    // where that matters.
    while (!Windows(Title).isEmpty()) {
        if (waited.elapsed() > Ms) {
            return false;
        }
        QTest::qWait(100);
    }
    return true;
}

bool TVirtualDisplay::Focus(uint32_t Window) {
    // 0 is what WaitForWindow returns on a timeout, so its result can be passed on unchecked and
    // fails here.
    if (!FConnection || !Window) {
        return false;
    }
    Display* d = Connection(FConnection);
    XSetInputFocus(d, Window, RevertToPointerRoot, CurrentTime);
    // Waits until the server has handled the request, so that keys sent next over xdotool's own
    // connection find the focus already moved. An error, as for a window that is not viewable,
    // goes to IgnoreErrors and does not change the result.
    XSync(d, False);
    return true;
}

bool TVirtualDisplay::Close(uint32_t Window) {
    if (!FConnection || !Window) {
        return false;
    }
    Display* d = Connection(FConnection);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the message to the client that created the
    // window. True means only that it was sent: the program may still refuse to close, which
    // WaitUntilGone can tell.
    const bool sent = XSendEvent(d, Window, False, NoEventMask, &event) != 0;
    XSync(d, False);
    return sent;
}

bool TVirtualDisplay::Click(uint32_t Window, double X, double Y) {
    if (!FConnection || !Window) {
        return false;
    }
    Display* d = Connection(FConnection);
    // The parameter named Window hides Xlib's type, hence the :: on the next declaration.
    XWindowAttributes attributes;
    ::Window child = 0;
    int left = 0, top = 0;
    if (!XGetWindowAttributes(d, Window, &attributes) ||
        !XTranslateCoordinates(d, Window, DefaultRootWindow(d), 0, 0, &left, &top, &child)) {
        return false;
    }
    // A window 400 wide at left 100 with X = 0.5 gives 300. X = 1.0 would land one pixel past the
    // right edge.
    const int x = left + int(attributes.width * X);
    const int y = top + int(attributes.height * Y);
    return Xdotool({QStringLiteral("mousemove"), QString::number(x), QString::number(y),
                    QStringLiteral("click"), QStringLiteral("1")});
}

bool TVirtualDisplay::Type(const QString& Text) {
    // The "--" keeps a text that begins with a dash from being read as an option. At 40 ms a key,
    // about 750 characters use up the 30 seconds that Xdotool waits.
    return Xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"),
                    QStringLiteral("--"), Text});
}

bool TVirtualDisplay::Key(const QString& Keys) {
    QStringList arguments{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("80"),
                          QStringLiteral("--")};
    // Each word becomes one key press, in order: "Tab Tab Return" presses three keys.
    arguments += Keys.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return Xdotool(arguments);
}

bool TVirtualDisplay::Xdotool(const QStringList& Arguments) {
    if (!FConnection) {
        return false;
    }
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the tool alone, so it reaches this server whatever DISPLAY the test process has.
    env.insert(QStringLiteral("DISPLAY"), FName);
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::ForwardedChannels);
    tool.start(QStringLiteral("xdotool"), Arguments);
    if (!tool.waitForStarted(10000)) {
        FError = QStringLiteral("xdotool does not start: %1 (scripts/setup.sh --tests installs it)")
                     .arg(tool.errorString());
        return false;
    }
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit &&
           tool.exitCode() == 0;
}

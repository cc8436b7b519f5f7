// A virtual X display (Xvfb) of the test's own, and the driving of the windows on it from
// outside the program that shows them, as a user would: a window is found by its title, keys
// are typed into the window that has the focus (xdotool, through the server's test
// extension), and a window is closed as its close box does it (WM_DELETE_WINDOW). There is
// no window manager: nothing moves, decorates or activates windows but the program itself.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cstdint>

class TVirtualDisplay {
public:
    // Starts the server on a free display number and connects to it; IsUp() says whether
    // that worked, Error() why not.
    TVirtualDisplay();
    // Disconnects and ends the server (which removes its socket and lock file).
    ~TVirtualDisplay();
    TVirtualDisplay(const TVirtualDisplay&) = delete;
    TVirtualDisplay& operator=(const TVirtualDisplay&) = delete;

    bool IsUp() const { return FConnection != nullptr; }
    const QString& Error() const { return FError; }
    // The DISPLAY value of the server (":N").
    const QString& Name() const { return FName; }

    // The shown top-level windows whose title is exactly Title.
    QList<uint32_t> Windows(const QString& Title);
    // The titles of every shown top-level window (for the failure messages).
    QStringList Titles();
    // Waits up to Ms milliseconds for a shown window of that title: its id, or 0.
    uint32_t WaitForWindow(const QString& Title, int Ms = 30000);
    // Waits up to Ms milliseconds until no window of that title is shown.
    bool WaitUntilGone(const QString& Title, int Ms = 30000);

    // Gives the window the keyboard focus (the program activates it then).
    bool Focus(uint32_t Window);
    // Asks the window to close, as its close box does.
    bool Close(uint32_t Window);
    // Clicks the left button at a point of the window given as fractions of its width and
    // height (0.5, 0.5: its middle).
    bool Click(uint32_t Window, double X, double Y);
    // Types the text, or presses the keys ("Return", "Escape", "Tab", "F5"), on the window
    // that has the focus; false when xdotool failed.
    bool Type(const QString& Text);
    bool Key(const QString& Keys);

private:
    bool Xdotool(const QStringList& Arguments);

    QProcess FServer;
    QString FName;
    QString FError;
    void* FConnection = nullptr; // the Display of the test's own connection
};

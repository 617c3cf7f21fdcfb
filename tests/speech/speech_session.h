#pragma once
// One real TextToSpeechApp with a stand-in `say` and a box answerer, plus what the speech tests
// look at from outside: the clipboard as another program reads it, and this process's children.

#include "support/app_test_support.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <memory>

#include <unistd.h>

namespace talmira_test {

// A loaded machine running tests side by side can be slow; no wait here expects to need this.
constexpr int PATIENCE_MS = 20000;

inline QStringList titles(const QList<Box> &boxes) {
    QStringList result;
    for (const Box &box : boxes)
        result << box.title;
    return result;
}

struct ChildProcess {
    qint64 pid = 0;
    QString name;
    char state = '?';
};

// Children of this process, zombies included, from /proc/<pid>/stat ("pid (name) state ppid").
inline QList<ChildProcess> child_processes() {
    QList<ChildProcess> children;
    const QStringList pids = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        QFile stat("/proc/" + pid + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString line = QString::fromUtf8(stat.readAll());
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        const QStringList fields = line.mid(close + 2).split(' ');
        if (fields.size() < 2 || fields[1].toLongLong() != getpid())
            continue;
        children.append({pid.toLongLong(), line.mid(open + 1, close - open - 1),
                         fields[0].isEmpty() ? '?' : fields[0][0].toLatin1()});
    }
    return children;
}

// Every `say` started so far has ended (a zombie has ended too, it only waits to be reaped).
inline bool speech_ended() {
    for (const ChildProcess &child : child_processes()) {
        if (child.state != 'Z')
            return false;
    }
    return true;
}

inline bool is_child(qint64 pid) {
    for (const ChildProcess &child : child_processes()) {
        if (child.pid == pid)
            return true;
    }
    return false;
}

// The stand-in `say` once it has become `sleep`, that is, once its SIGTERM disposition is set.
inline qint64 lingering_say() {
    qint64 found = 0;
    // 0 when no such child turned up.
    (void)QTest::qWaitFor(
        [&found] {
            for (const ChildProcess &child : child_processes()) {
                if (child.name == "sleep" && child.state != 'Z')
                    found = child.pid;
            }
            return found != 0;
        },
        PATIENCE_MS);
    return found;
}

// What another program gets when it pastes now. This process may own the clipboard, so the
// event loop runs while xclip asks.
inline QByteArray clipboard_from_outside() {
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-o"});
    if (!xclip.waitForStarted())
        return "<xclip did not start>";
    if (!QTest::qWaitFor([&xclip] { return xclip.state() == QProcess::NotRunning; }, PATIENCE_MS))
        return "<xclip did not end>";
    return xclip.readAllStandardOutput();
}

class SpeechSession {
public:
    SpeechSession() {
        // The previous test's text may still be on the clipboard; the new app must not speak it.
        // xclip's first process can end before the one it forks has taken the clipboard.
        copy_with_xclip("");
        if (!QTest::qWaitFor([] { return clipboard_from_outside().isEmpty(); }, PATIENCE_MS))
            qFatal("the clipboard cannot be emptied");
        app = new TextToSpeechApp;
    }
    ~SpeechSession() { close_app(); }

    // Closes as the window manager does; speech still running is stopped.
    bool close_app() {
        boxes.answer("Confirm Exit", QMessageBox::Yes);
        if (app)
            app->close();
        return QTest::qWaitFor([this] { return app.isNull(); }, PATIENCE_MS);
    }

    template <typename Widget> Widget *find(const char *name) { return widget<Widget>(app, name); }
    QLineEdit *field(const char *name) { return find<QLineEdit>(name); }
    QString display() { return find<QPlainTextEdit>("text_area")->toPlainText(); }
    void click(const char *button) { find<QPushButton>(button)->click(); }
    void tick(const char *checkbox, bool ticked) { find<QCheckBox>(checkbox)->setChecked(ticked); }

    // Copies as another program does and waits until the poller has shown the text.
    bool copy(const QString &text) {
        copy_with_xclip(text.toUtf8());
        return QTest::qWaitFor([&] { return display() == text; }, PATIENCE_MS);
    }
    // Until `count` calls have been recorded in full: the stand-in writes its record piecemeal.
    bool wait_for_calls(qsizetype count) {
        return QTest::qWaitFor(
            [&] {
                QFile log(QString::fromLocal8Bit(qgetenv("TALMIRA_TEST_SAY_LOG")));
                return log.open(QIODevice::ReadOnly) && log.readAll().endsWith('\036') &&
                       say.calls().size() >= count;
            },
            PATIENCE_MS);
    }
    bool wait_for_boxes(qsizetype count) {
        return QTest::qWaitFor([&] { return boxes.seen.size() >= count; }, PATIENCE_MS);
    }

    StandInSay say;
    BoxAnswerer boxes;
    QPointer<TextToSpeechApp> app;
};

} // namespace talmira_test

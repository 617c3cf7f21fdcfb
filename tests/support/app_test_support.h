#pragma once
// Helpers for tests that drive the real TextToSpeechApp in an X server of its own (see
// with-xvfb.sh): answering its modal boxes, copying with xclip as another program would, and a
// stand-in `say` on the PATH that records how it was called.

#include "app/text_to_speech_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace talmira_test {

struct Box {
    QString title;
    QString text;
};

// Watches for modal message boxes and answers each one, recording title and text in order.
// Boxes not named in answers get OK (information, error) or No (questions).
class BoxAnswerer {
public:
    BoxAnswerer() {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] { answer_open_box(); });
        timer.start();
    }
    void answer(const QString &title, QMessageBox::StandardButton button) {
        answers[title] = button;
    }
    QList<Box> seen;

private:
    void answer_open_box() {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || answered.contains(box))
            return;
        answered.append(box);
        seen.append({box->windowTitle(), box->text()});
        QAbstractButton *button = box->button(answers.value(box->windowTitle(), QMessageBox::No));
        if (!button)
            button = box->button(QMessageBox::Ok);
        if (!button)
            button = box->buttons().value(0);
        button->click();
    }
    QTimer timer;
    QMap<QString, QMessageBox::StandardButton> answers;
    QList<QPointer<QMessageBox>> answered;
};

// Makes another program own the CLIPBOARD selection with `text` offered as `target`.
inline void copy_with_xclip(const QByteArray &text, const QString &target = "UTF8_STRING") {
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-t", target, "-i"});
    QVERIFY2(xclip.waitForStarted(), "xclip is not installed");
    xclip.write(text);
    xclip.closeWriteChannel();
    QVERIFY(xclip.waitForFinished(10000));
    QCOMPARE(xclip.exitCode(), 0);
    // xclip's first process may end before the one it forked owns the selection: wait until
    // the clipboard serves the text. A large text is not read back, since that would hold up
    // the program's own transfer of it; a test copying one waits for what follows instead.
    if (text.size() > 1024 * 1024)
        return;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            QProcess reader;
            reader.start("xclip", {"-selection", "clipboard", "-t", target, "-o"});
            return reader.waitForFinished(5000) && reader.readAllStandardOutput() == text;
        }(),
        10000);
}

// A stand-in `say` first on the PATH, recording every call's arguments.
class StandInSay {
public:
    StandInSay() {
        const QString script = QStringLiteral(TALMIRA_TEST_SUPPORT_DIR "/say_standin.sh");
        QFile::link(script, dir.filePath("say"));
        log_path = dir.filePath("say.log");
        qputenv("PATH", (dir.path() + ':' + qgetenv("PATH")).toLocal8Bit());
        qputenv("TALMIRA_TEST_SAY_LOG", log_path.toLocal8Bit());
        set_mode("exit");
    }
    ~StandInSay() {
        QByteArray path = qgetenv("PATH");
        qputenv("PATH", path.mid(path.indexOf(':') + 1));
        qunsetenv("TALMIRA_TEST_SAY_LOG");
    }
    static void set_mode(const char *mode) { qputenv("TALMIRA_TEST_SAY_MODE", mode); }

    // Arguments of each call so far, the program name first.
    QList<QStringList> calls() const {
        QFile log(log_path);
        QList<QStringList> result;
        if (!log.open(QIODevice::ReadOnly))
            return result;
        QList<QByteArray> records = log.readAll().split('\036');
        records.removeLast(); // empty, or a call still being written
        for (const QByteArray &call : records) {
            QStringList arguments = {"say"};
            QList<QByteArray> parts = call.split('\037');
            parts.removeLast();
            for (const QByteArray &part : parts)
                arguments << QString::fromUtf8(part);
            result << arguments;
        }
        return result;
    }

private:
    QTemporaryDir dir;
    QString log_path;
};

template <typename Widget> Widget *widget(QWidget *app, const char *name) {
    auto *found = app->findChild<Widget *>(name);
    if (!found)
        qFatal("no widget named %s", name);
    return found;
}

} // namespace talmira_test

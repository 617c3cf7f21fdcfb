#include "app/text_to_speech_app.h"

#include <QCompleter>
#include <QCoreApplication>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStringListModel>
#include <QTimer>

// The voice field completes the names `say -v '?'` lists, and stays a free text field: the
// completer only offers, and only when the user types (the placeholder is set, never typed).
void TextToSpeechApp::_add_voice_completer() {
    auto *completer = new QCompleter(voice_entry);
    completer->setModel(new QStringListModel(completer));
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    voice_entry->setCompleter(completer);
    // Read once the event loop runs, so that start-up never waits for say.
    QTimer::singleShot(0, this, [this] { _read_voice_list(); });
}

// A list that cannot be had or read offers nothing; it is no error of the user's, and the field
// works without it, so nothing is shown or logged (say's own complaints go nowhere either).
void TextToSpeechApp::_read_voice_list() {
    const QString program = _find_say("say");
    if (program.isEmpty())
        return;
    auto *completer = voice_entry->completer();
    // The application's rather than the window's: a child still running when the window goes
    // would be destroyed running, with a warning. The window ends it first instead.
    auto *process = new QProcess(QCoreApplication::instance());
    process->setObjectName("voice_list_process");
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    connect(process, &QProcess::finished, completer,
            [process, completer](int exit_code, QProcess::ExitStatus exit_status) {
                if (exit_status == QProcess::NormalExit && exit_code == 0) {
                    auto *voices = static_cast<QStringListModel *>(completer->model());
                    voices->setStringList(_parse_voice_list(process->readAllStandardOutput()));
                }
                process->deleteLater();
            });
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    connect(this, &QObject::destroyed, process, [process] {
        process->kill();
        process->waitForFinished(1000);
        delete process;
    });
    process->start(program, {"-v", "?"});
}

// One voice a line: the name to pass to -v, padding, a locale, then "# " and a sample sentence,
// as macOS prints them ("Bad News            en_US    # The light you see…") and our say does.
// Names may hold spaces, so the name ends where the locale before the '#' begins; a language
// code may be longer than three letters (espeak-ng's Klingon is "piqd"). A line of another
// shape is no voice, so one odd line costs that line only, and output that is no voice list
// (a usage message, another program's table) gives no names.
QStringList TextToSpeechApp::_parse_voice_list(const QByteArray &listing) {
    static const QRegularExpression voice_line(R"(^(\S.*?)\s+[a-z]{2,8}(?:_[A-Za-z0-9]+)*\s+#.*$)");
    QStringList names;
    for (const QString &line : QString::fromUtf8(listing).split('\n')) {
        const QRegularExpressionMatch match = voice_line.match(line);
        if (match.hasMatch())
            names << match.captured(1);
    }
    names.removeDuplicates();
    return names;
}

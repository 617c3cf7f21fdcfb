/*
 * Speaks the text area through a separate say process after a series of checks, each of which
 * stops with a message box: no speech already running, text present, a non-empty regex result, a
 * valid rate and a say program found. Only a started process replaces speech_process, and only
 * then is the clipboard optionally cleared.
 */
#include "app/text_to_speech_app.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>

void TextToSpeechApp::_speak_text() {
    if (_speech_running()) {
        QMessageBox::information(this, "Busy",
                                 "Already speaking. Please stop the current speech first.");
        return;
    }
    const QString text = text_area->toPlainText().trimmed();
    if (text.isEmpty()) {
        QMessageBox::information(this, "No Text",
                                 "Nothing to speak. Clipboard might be empty or regex cleared it.");
        return;
    }
    // The field is remembered before filtering, so a pattern that turns out invalid or yields
    // nothing still enters the history.
    _add_to_regex_history(regex_entry->text());
    const std::optional<QString> filtered = _apply_regex(text);
    // Absent covers a group 1 that took no part in the match, and both cases get the same box.
    if (!filtered || filtered->isEmpty()) {
        _queue_box([this] {
            QMessageBox::information(this, "No Text After Regex",
                                     "Text is empty after applying the regular expression.");
        });
        return;
    }
    QString voice = voice_entry->text().trimmed();
    if (voice == "System Default")
        voice.clear();
    const std::optional<QString> rate =
        _parse_rate(rate_entry->text().isEmpty() ? QString("180") : rate_entry->text());
    if (!rate) {
        QMessageBox::critical(this, "Invalid Rate", "Speech rate must be a positive number.");
        return;
    }

    QStringList arguments = _say_arguments(voice, *rate, *filtered);
    // takeFirst removes "say" from the list, leaving only the arguments to pass to start.
    const QString program = _find_say(arguments.takeFirst());
    if (program.isEmpty()) {
        QMessageBox::critical(this, "Error",
                              "'say' command not found. Is it installed and in your PATH?");
        return;
    }
    auto *process = new QProcess(this);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setInputChannelMode(QProcess::ForwardedInputChannel);
    process->start(program, arguments);
    // This waits without a time limit. On failure the new process is deleted, and speech_process
    // keeps its old value.
    if (!process->waitForStarted(-1)) {
        const QString error = process->errorString();
        delete process;
        QMessageBox::critical(this, "Speech Error", "Could not initiate speech: " + error);
        return;
    }
    // The old process has ended, since _speech_running was false on entry.
    delete speech_process;
    speech_process = process;

    if (clear_clipboard_var) {
        if (const std::optional<QString> error = _clear_clipboard()) {
            QMessageBox::critical(this, "Clipboard Error", "Could not clear clipboard: " + *error);
            return;
        }
        // The poller's remembered content is shared with the poller thread, so it is emptied under
        // the poller's mutex. This happens only after clearing the clipboard succeeded.
        std::lock_guard lock(clipboard_poller->clipboard_mutex);
        clipboard_poller->previous_clipboard_content.clear();
    }
}

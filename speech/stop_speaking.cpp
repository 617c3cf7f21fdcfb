#include "app/text_to_speech_app.h"

#include <QMessageBox>
#include <QProcess>

// QProcess only notices that its child ended when the event loop runs; waiting zero
// milliseconds collects a child that has already exited, without blocking.
bool TextToSpeechApp::_speech_running() {
    if (!speech_process)
        return false;
    speech_process->waitForFinished(0);
    return speech_process->state() != QProcess::NotRunning;
}

void TextToSpeechApp::_stop_speaking() {
    if (!_speech_running())
        return;
    QProcess *process = speech_process;
    speech_process = nullptr;
    process->terminate();
    if (process->waitForFinished(1000)) {
        delete process;
        return;
    }
    const bool timed_out = process->error() == QProcess::Timedout;
    const QString error = process->errorString();
    // Not waited for: QProcess reaps the killed child when the event loop next runs.
    process->kill();
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    if (!timed_out)
        QMessageBox::critical(this, "Stop Error", "Error stopping speech: " + error);
}

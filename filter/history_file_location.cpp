#include "app/text_to_speech_app.h"

#include <QDir>
#include <QStandardPaths>

// The working directory at this moment, unless it is the file-system root, where a program
// started from a desktop launcher (every macOS application opened from Finder or the Dock)
// finds itself and cannot write: then the application-data directory of the names in effect.
QString TextToSpeechApp::_regex_history_path() {
    if (!QDir::current().isRoot())
        return REGEX_HISTORY_FILE;
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return data.isEmpty() ? REGEX_HISTORY_FILE : QDir(data).filePath(REGEX_HISTORY_FILE);
}

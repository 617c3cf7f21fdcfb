#include "app/text_to_speech_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

// An installed Talmira keeps the fetcher in its private directory beside our say; in the build
// tree and in the macOS bundle it lies beside the program. It is never looked for on the PATH:
// whatever it prints decides what the update question offers.
QString TextToSpeechApp::_find_update_fetcher() {
    const QDir program_dir(QCoreApplication::applicationDirPath());
    QStringList dirs;
#ifdef TALMIRA_PRIVATE_DIR
    dirs << program_dir.filePath(TALMIRA_PRIVATE_DIR);
#endif
    dirs << program_dir.path();
    return QStandardPaths::findExecutable(UPDATE_FETCHER, dirs);
}

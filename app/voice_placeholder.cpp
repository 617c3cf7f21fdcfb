#include "app/text_to_speech_app.h"

#include <QEvent>
#include <QLineEdit>

namespace {

constexpr const char *VOICE_PLACEHOLDER = "System Default";

void set_text_colour(QLineEdit *field, const QColor &colour) {
    QPalette palette = field->palette();
    palette.setColor(QPalette::Text, colour);
    field->setPalette(palette);
}

} // namespace

// The placeholder is real text in the field, so a request made while it shows reads it; the
// speak request takes it to mean the default voice.
void TextToSpeechApp::_clear_voice_placeholder() {
    if (voice_entry->text() != VOICE_PLACEHOLDER)
        return;
    voice_entry->clear();
    set_text_colour(voice_entry, Qt::black);
}

void TextToSpeechApp::_add_voice_placeholder() {
    if (!voice_entry->text().isEmpty())
        return;
    voice_entry->setText(VOICE_PLACEHOLDER);
    set_text_colour(voice_entry, Qt::gray);
}

bool TextToSpeechApp::eventFilter(QObject *watched, QEvent *event) {
    if (watched == voice_entry) {
        if (event->type() == QEvent::FocusIn)
            _clear_voice_placeholder();
        else if (event->type() == QEvent::FocusOut)
            _add_voice_placeholder();
    }
    return QWidget::eventFilter(watched, event);
}

#include "app/text_to_speech_app.h"

#include <QMetaObject>

// Boxes queued by one handler appear after it returns, one after the other: each waits until
// the one before it has been answered, so they are read in the order they were queued.
void TextToSpeechApp::_queue_box(std::function<void()> box) {
    queued_boxes.push_back(std::move(box));
    if (queued_boxes.size() == 1 && !showing_queued_boxes)
        QMetaObject::invokeMethod(
            this, [this] { _show_queued_boxes(); }, Qt::QueuedConnection);
}

void TextToSpeechApp::_show_queued_boxes() {
    showing_queued_boxes = true;
    while (!queued_boxes.empty()) {
        const auto box = std::move(queued_boxes.front());
        queued_boxes.pop_front();
        box();
    }
    showing_queued_boxes = false;
}

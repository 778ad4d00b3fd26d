/*
 * Passes the archive's player port on to the playback controller; closeFile stops a playing or
 * paused file first and then closes the device only if it is still open after the stop.
 */
#include "archive/ControllerPlayerLink.h"

#include "player/PlaybackController.h"

int ControllerPlayerLink::currentIndex() const {
    return m_controller.currentIndex();
}

void ControllerPlayerLink::setCurrentIndex(int index) {
    m_controller.setCurrentIndex(index);
}

bool ControllerPlayerLink::fileOpen() const {
    return m_controller.deviceOpen();
}

void ControllerPlayerLink::closeFile() {
    using State = PlaybackController::State;
    const State state = m_controller.state();
    if (state == State::Playing || state == State::Paused)
        m_controller.stop();
    if (m_controller.deviceOpen())
        m_controller.CloseMedia();
}

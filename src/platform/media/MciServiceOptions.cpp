/*
 * Gives the default media options, with both libmpv outputs set to "null" whenever
 * KELVOR_MCI_NULL_OUTPUT is non-empty.
 */
#include "platform/media/MciServiceOptions.h"

#include <QtGlobal>

MciServiceOptions MciServiceOptions::fromEnvironment() {
    MciServiceOptions options;
    if (!qEnvironmentVariableIsEmpty("KELVOR_MCI_NULL_OUTPUT")) {
        options.videoOutput = "null";
        options.audioOutput = "null";
    }
    return options;
}

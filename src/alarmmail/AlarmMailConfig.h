#pragma once

#include "platform/mail/MailTransport.h"

#include <QString>

// What the alarm mail dispatcher reads of the settings, asked afresh at every
// tick so that a change on the settings page or in the settings file counts
// at once. The program answers from its settings object and the settings
// file; tests answer from fields.
class AlarmMailConfig {
public:
    virtual ~AlarmMailConfig() = default;
    // Mailing is on when this is exactly "1".
    virtual QString strqyemail() const = 0;
    // The recipient, one whole text; empty means no recipient.
    virtual QString stremail() const = 0;
    // The account the mail goes out through.
    virtual SmtpAccount account() const = 0;
};

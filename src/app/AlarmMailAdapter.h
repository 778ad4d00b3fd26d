#pragma once

#include "alarmmail/AlarmMailConfig.h"
#include "alarmmail/MailDispatcher.h"
#include "alarmmail/SmtpSettings.h"
#include "settings/TGlobal.h"

// The alarm mail as the main window meets it: the tick of tsend goes to the
// dispatcher, and the dispatcher reads mailing on/off and the address from
// the settings object and the account from the [smtp] section of the
// settings file (the built-in account without it), afresh at every tick.
class AlarmMailAdapter final : public AlarmMailConfig {
public:
    explicit AlarmMailAdapter(TGlobal& global) : m_global(global) {}

    void attach(MailDispatcher* dispatcher) { m_dispatcher = dispatcher; }

    void tick() {
        if (m_dispatcher)
            m_dispatcher->mailWaitingSnapshots();
    }
    QString strqyemail() const override { return m_global.strqyemail; }
    QString stremail() const override { return m_global.stremail; }
    SmtpAccount account() const override { return SmtpSettings::load(m_global.settingsPath()); }

private:
    TGlobal& m_global;
    MailDispatcher* m_dispatcher = nullptr;
};

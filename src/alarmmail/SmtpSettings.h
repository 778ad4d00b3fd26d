#pragma once

#include "platform/mail/MailTransport.h"

#include <QString>

// The mail account in the settings file, section [smtp]:
//
//   [smtp]
//   host=smtp.example.com
//   port=587
//   user=alarm@example.com
//   password=secret
//   from=alarm@example.com
//   security=starttls        ; none, starttls or ssl
//
// The section counts when its host is not empty; it then replaces the
// built-in account. A missing port is the usual one of the security (25,
// 587, 465); a missing from is the user; a missing security is none. A
// security value other than the three makes the account unusable
// (Security::Unknown) rather than sending in the clear. The section
// "judge" is never touched.
//
// Every call reads or writes the file afresh (ProfileFile). User-interface
// thread only.
class SmtpSettings {
public:
    // The account fixed in the program, used without an [smtp] section. It
    // names a host that does not exist: mail needs the user's own account.
    static SmtpAccount builtIn();

    // Whether the file has an [smtp] section with a host.
    static bool present(const QString& settingsPath);
    // The [smtp] account when present, else the built-in one.
    static SmtpAccount load(const QString& settingsPath);
    // The [smtp] values as the file has them (defaults for missing keys),
    // for editing.
    static SmtpAccount read(const QString& settingsPath);
    // Writes all six keys; throws ProfileWriteError. A value with blanks at
    // its ends or between a pair of quotes is written between double quotes,
    // so that every value reads back as it was given.
    static void save(const QString& settingsPath, const SmtpAccount& account);

    static QString securityText(SmtpAccount::Security security);
    // Case and blanks do not matter; empty is none.
    static SmtpAccount::Security parseSecurity(const QString& text);
    static int defaultPort(SmtpAccount::Security security);
};

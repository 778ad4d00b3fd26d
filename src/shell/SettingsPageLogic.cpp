/*
 * Moves settings between TGlobal and a SettingsForm and back. fill() copies the settings into the
 * form, notes strqpxs and sets m_filled, and shows the measured free space. save() is meant to run
 * after fill(): it reuses the strqpxs noted by fill(), so edits made to strqpxs in between are not
 * saved. Results are reported through MessageService and the returned SaveOutcome.
 */
#include "shell/SettingsPageLogic.h"

#include "platform/core/MessageService.h"
#include "platform/filesystem/Folders.h"
#include "platform/filesystem/FreeSpace.h"
#include "platform/profile/Autostart.h"
#include "settings/CodecName.h"
#include "settings/SettingsWriter.h"
#include "settings/TGlobal.h"

#include <QLocale>
#include <QStringList>

namespace {
// Each box is stored as the text "1" or "0".
QString flag(bool on) {
    return on ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

SettingsPageLogic::SettingsPageLogic(TGlobal& global, MessageService& messages,
                                     const FreeSpace& space, Autostart& autostart,
                                     QString programFile)
    : m_global(global), m_messages(messages), m_space(space), m_autostart(autostart),
      m_programFile(std::move(programFile)) {}

QString SettingsPageLogic::freeSpaceText(double gb) {
    // Rounds first and then prints the shortest form, so 12.50004 becomes 12.5 and prints as
    // "12.5".
    return QString::number(roundHalfEven(gb, 4), 'g', QLocale::FloatingPointShortest);
}

QString SettingsPageLogic::folderFieldText(const QString& chosen) {
    QString text = chosen;
    // The size check keeps a lone "/" as it is; "/data/rec//" becomes "/data/rec", and an empty
    // text stays empty.
    while (text.size() > 1 && text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

void SettingsPageLogic::fill(SettingsForm& form) {
    const TGlobal& g = m_global;
    if (form.Edit8.isEmpty())
        form.Edit8 = QStringLiteral("0");
    form.cbjp = TGlobal::isOn(g.strjp);

    form.cbsp = TGlobal::isOn(g.strsfbcsp);
    // The box shows the codec the recorder uses.
    form.CheckBox5 = codecOf(g.strgs).codec == CodecSetting::Xvid;
    form.cbb1 = TGlobal::isOn(g.strkjqy);
    form.cbb2 = TGlobal::isOn(g.strjrjk);
    form.cbb3 = TGlobal::isOn(g.strzxh);
    form.cbb5 = TGlobal::isOn(g.strsfbj);
    form.Edit3 = g.stremail;
    form.Edit4 = g.strtell;
    form.Edit5 = g.strzxylj;
    form.CheckBox1 = TGlobal::isOn(g.strqyemail);
    // Noted here so that save() writes back the value the page was filled with.
    m_qpxsAtFill = g.strqpxs;
    m_filled = true;

    // The recording folder's file system; one that cannot be measured leaves
    // the field as it was.
    bool isNumber = false;
    // A field that is not a number is reset to "0". The measured size then replaces it when the
    // folder can be measured; otherwise the old number is only reformatted, so "abc" ends as "0".
    form.Edit8.toDouble(&isNumber);
    if (!isNumber)
        form.Edit8 = QStringLiteral("0");
    double shown = form.Edit8.toDouble();
    if (const auto gb = DriveFreeGB(m_space, g.strzxylj))
        shown = *gb;
    form.Edit8 = freeSpaceText(shown);
}

SettingsPageLogic::SaveOutcome SettingsPageLogic::save(const SettingsForm& form) {
    TGlobal& g = m_global;
    if ((!form.Edit11.isEmpty() || !form.Edit12.isEmpty()) && form.Edit11 != form.Edit12) {
        m_messages.show(QStringLiteral("密码和确认密码不相同"), MessageService::Icon::Warning);
        return SaveOutcome::PasswordsDiffer;
    }

    static const QStringList kCompressionRates{
        QStringLiteral("100"), QStringLiteral("90"), QStringLiteral("80"), QStringLiteral("70"),
        QStringLiteral("60"),  QStringLiteral("50"), QStringLiteral("40"), QStringLiteral("30"),
        QStringLiteral("20"),  QStringLiteral("10")};
    // Any rate outside the ten listed values, such as "95" or "", is reset to "100" before the
    // write.
    if (!kCompressionRates.contains(g.strysbl))
        g.strysbl = QStringLiteral("100");

    g.strjp = flag(form.cbjp);
    // The callback is optional; when it is unset, only the setting changes.
    if (replayButtonShown)
        replayButtonShown(form.cbjp);

    g.strkjqy = flag(form.cbb1);
    g.strjrjk = flag(form.cbb2);
    g.strzxh = flag(form.cbb3);
    g.strsfbj = flag(form.cbb5);
    // Without an earlier fill(), the current value is used; either way it is stored again as "1"
    // or "0".
    const QString qpxs = m_filled ? m_qpxsAtFill : g.strqpxs;
    g.strqpxs = flag(TGlobal::isOn(qpxs));

    // An empty field keeps what was there.
    if (!form.Edit3.isEmpty())
        g.stremail = form.Edit3;
    if (!form.Edit4.isEmpty())
        g.strtell = form.Edit4;
    if (!form.Edit5.isEmpty()) {
        g.strzxylj = form.Edit5;
        // The folder is made only when a new path was entered.
        makeFolder(g.strzxylj);
    }

    g.strqyemail = flag(form.CheckBox1);
    g.strsfbcsp = flag(form.cbsp);

    // The start-up entry follows the box; its failures are not reported.
    if (form.cbb1)
        m_autostart.enable(m_programFile);
    else
        m_autostart.disable();

    // Only two codecs can be chosen, so any other stored codec name is replaced here.
    g.strgs = codecName(form.CheckBox5 ? CodecSetting::Xvid : CodecSetting::Msvc);
    g.strjrmm = form.Edit12;

    // A failure text from the write stops the success message and is shown as an error instead.
    if (const auto failure = writeSettings(g)) {
        m_messages.showNotice(*failure, MessageService::Icon::Error);
        return SaveOutcome::WriteFailed;
    }
    m_messages.show(QStringLiteral("数据保存成功！"), MessageService::Icon::Information);
    return SaveOutcome::Saved;
}

#pragma once

#include <QString>
#include <functional>

class TGlobal;
class Tdbhouse;
class MessageService;
class ErrorReport;
class RegistryKey;
class Clock;
class TFormtsxx;
class PasswordGate;
class MonitorPort;
class PlayerPort;
class CodecPort;
class ReplayPort;

// Everything the main window works with, handed in by the program entry (or a
// test). The first group exists before the main window; the second is
// attached after it has been created, in the order the program entry makes
// those objects. A port left null belongs to a subsystem that is not attached,
// and its calls are skipped.
struct ShellContext {
    TGlobal& global;
    MessageService& messages;
    ErrorReport& errors;
    RegistryKey& windowKey;
    const Clock& clock;
    QString programFolder; // where the run keeps its files (ProgramPlace), ending in '/'

    Tdbhouse* dbhouse = nullptr;
    TFormtsxx* prompt = nullptr;
    PasswordGate* logoutGate = nullptr;
    PasswordGate* loginGate = nullptr;

    MonitorPort* monitor = nullptr;
    PlayerPort* player = nullptr;
    CodecPort* codec = nullptr;
    std::function<void()> alarmCheck = {};      // work of the 500 ms alarm check tbj
    std::function<void()> alarmMail = {};       // work of the 3 s alarm mail tsend
    ReplayPort* replay = nullptr;               // F5, F10, F11
    std::function<void()> activateSearch = {};  // Alt+T: the play list's pinyin search
    std::function<void()> mainWindowMoved = {}; // the video window's docking follows
    std::function<void()> showAlarmPage = {};   // the alarm page became the active page
    // Puts the recordings left open by a crash in order; the first showing
    // runs it once the database is open, before monitoring can start.
    std::function<void()> repairRecordings = {};
};

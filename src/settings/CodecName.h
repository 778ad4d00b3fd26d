#pragma once

#include <QString>

// The video codec the setting strgs names. The name is taken without regard
// to case ("xvid" in a hand-edited file is Xvid); any name other than the two
// records with the default codec, msvc, and `known` says so.
enum class CodecSetting { Msvc, Xvid };

struct CodecChoice {
    CodecSetting codec = CodecSetting::Msvc;
    bool known = true;
};

CodecChoice codecOf(const QString& strgs);
// The name the program writes for a codec and hands to the AVI writer:
// "msvc" or "Xvid".
QString codecName(CodecSetting codec);

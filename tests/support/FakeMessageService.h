#pragma once

#include "platform/core/MessageService.h"

#include <QStringList>
#include <deque>

// Records every message shown and answers questions from a queue (No when
// the queue is empty).
class FakeMessageService final : public MessageService {
public:
    void show(const QString& text, Icon icon = Icon::None, const QString& title = {}) override {
        shown << text;
        icons.push_back(icon);
        titles << title;
    }
    bool askYesNo(const QString& text, const QString& title = {}) override {
        asked << text;
        askTitles << title;
        if (answers.empty())
            return false;
        const bool a = answers.front();
        answers.pop_front();
        return a;
    }

    QStringList shown;
    std::vector<Icon> icons;
    QStringList titles; // empty: the application title
    QStringList asked;
    QStringList askTitles;
    std::deque<bool> answers;
};

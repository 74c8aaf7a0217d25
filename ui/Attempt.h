#pragma once

#include "base/toolkit/UserError.h"
#include "ui/modFunction.h"

#include <QString>

#include <new>
#include <utility>

// Runs one step of a handler. A failure whose text is for the user, or
// running out of memory, is shown
// as the window's own message and ends the step: the handler reads false and
// stops, with what the step had not done left undone.
template <typename Step>
bool Attempt(Step&& step) {
    try {
        std::forward<Step>(step)();
        return true;
    } catch (const UserError& error) {
        ShowWindowMsg(error.Description());
        return false;
    } catch (const std::bad_alloc&) {
        ShowWindowMsg(OutOfMemoryText());
        return false;
    }
}

// The same step, its failure's text handed back instead of shown (empty when
// it succeeded), for a handler that gathers several failures into one message.
template <typename Step>
QString FailureOf(Step&& step) {
    try {
        std::forward<Step>(step)();
        return {};
    } catch (const UserError& error) {
        return error.Description();
    } catch (const std::bad_alloc&) {
        return OutOfMemoryText();
    }
}

#pragma once

#include <QString>

#include <functional>

// What finding and opening the database asks of the program around it:
// the frame shows the questions, the file chooser and the messages, runs
// the conversion of an older file, and keeps the windows going while the
// connection opens. The database floor itself shows nothing and runs no
// event loop. Without a host nobody can be asked: a database that is not
// found stays closed, and what would have been said is not.
class OpeningHost {
public:
    virtual ~OpeningHost() = default;

    // The path the user names for the prompt, offering suggestion; "" when
    // they name none.
    virtual QString AskPath(const QString& prompt, const QString& suggestion) = 0;
    // An older program's Access file was found at path: the database to
    // open instead, converted from it with the user's consent, or path when
    // it is not converted.
    virtual QString OfferConversion(const QString& path) = 0;
    // Why no Access file can be converted here (the converting tool is
    // missing, and how to install it); "" when one can.
    virtual QString WhyNoConversion() = 0;
    virtual bool Confirm(const QString& question) = 0;
    // A warning, or a plain piece of information.
    virtual void Warn(const QString& text) = 0;
    virtual void Inform(const QString& text) = 0;
    // Lets the user interface handle its events until done() holds.
    virtual void KeepResponsiveUntil(const std::function<bool()>& done) = 0;
    // The user named no database: the program ends. A host that cannot end
    // it (a test's) returns, and the opening fails.
    virtual void EndProgram() = 0;
};

// The host in force; nullptr for none.
OpeningHost* TheOpeningHost();
void InstallOpeningHost(OpeningHost* host);

#pragma once

#include "currentdb/OpeningHost.h"

// What opening the database asks, shown through the toolkit: the path in an
// input box titled "-" with a file chooser, questions and messages under
// the application's title, and the offer to convert an older Access file.
class OpeningDialogue : public OpeningHost {
public:
    QString AskPath(const QString& prompt, const QString& suggestion) override;
    QString OfferConversion(const QString& path) override;
    QString WhyNoConversion() override;
    bool Confirm(const QString& question) override;
    void Warn(const QString& text) override;
    void Inform(const QString& text) override;
    void KeepResponsiveUntil(const std::function<bool()>& done) override;
    void EndProgram() override;
};

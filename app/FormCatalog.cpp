#include "FormCatalog.h"

#include "frmAbout.h"
#include "frmCalc.h"
#include "mdiFrm.h"

void RegisterForms(mdiFrm& frame) {
    frame.RegisterForm(QStringLiteral("mnusj"), FormMode::Child, [] { return new frmCalc; });
    frame.RegisterForm(QStringLiteral("mnu_About"), FormMode::Modal, [] { return new frmAbout; });
}

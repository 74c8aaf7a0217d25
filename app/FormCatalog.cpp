#include "FormCatalog.h"

#include "frmAbout.h"
#include "mdiFrm.h"

void RegisterForms(mdiFrm& frame) {
    frame.RegisterForm(QStringLiteral("mnu_About"), FormMode::Modal, [] { return new frmAbout; });
}

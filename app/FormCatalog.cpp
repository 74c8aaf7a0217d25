#include "FormCatalog.h"

#include "frmAbout.h"
#include "frmCalc.h"
#include "RecordEditors.h"
#include "mdiFrm.h"

void RegisterForms(mdiFrm& frame) {
    frame.RegisterForm(QStringLiteral("nxjcsj"), FormMode::Modal, [] { return new frm泥沙; });
    frame.RegisterForm(QStringLiteral("fmjcsj"), FormMode::Modal, [] { return new frm水温; });
    frame.RegisterForm(QStringLiteral("mnusj"), FormMode::Child, [] { return new frmCalc; });
    frame.RegisterForm(QStringLiteral("mnu_About"), FormMode::Modal, [] { return new frmAbout; });
}

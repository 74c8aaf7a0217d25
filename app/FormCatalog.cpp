#include "app/FormCatalog.h"

#include "app/frmAbout.h"
#include "app/mdiFrm.h"
#include "calculation/frmCalc.h"
#include "calibration/frmCalibration.h"
#include "category/CategoryWindows.h"
#include "measurements/frmLog.h"
#include "records/RecordEditors.h"

void RegisterForms(mdiFrm& frame) {
    frame.RegisterForm(QStringLiteral("nxjcsj"), FormMode::Modal, [] { return new frm泥沙; });
    frame.RegisterForm(QStringLiteral("fmjcsj"), FormMode::Modal, [] { return new frm水温; });
    frame.RegisterForm(QStringLiteral("mnuClass"), FormMode::Child, [] { return new frmClass; });
    frame.RegisterForm(QStringLiteral("mnuSubject"), FormMode::Child, [] { return new frmSubject; });
    frame.RegisterForm(QStringLiteral("mnusj"), FormMode::Child, [] { return new frmCalc; });
    frame.RegisterForm(QStringLiteral("mnu_About"), FormMode::Modal, [] { return new frmAbout; });
    // Not on the menu: the calculation window opens it.
    frame.RegisterForm(QStringLiteral("frmLog"), FormMode::Child, [] { return new frmLog; });
    // Not on the menu: the record editors open it on their record, over
    // themselves, modal as they are.
    frame.RegisterRecordForm(QStringLiteral("frmCalibration"), FormMode::Modal,
                             [](const FormRecord& record) { return new frmCalibration(record); });
}

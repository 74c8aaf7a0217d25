/*
 * Handles a form alike whether it sits in an MDI sub-window or stands alone. The parent's type
 * decides: a QMdiSubWindow is moved, closed or measured in the form's place, since it carries the
 * borders.
 */
#include "base/forms/modFrmConfig.h"

#include "base/forms/FormFrame.h"

#include <QMdiSubWindow>

void PlaceChildForm(QWidget* form) {
    const FormFrame* frame = TheFormFrame();
    if (!frame)
        return;
    const QSize inner = frame->InnerSize();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget())) {
        sub->setGeometry(0, 0, inner.width(), inner.height());
        return;
    }
    form->move(0, 0);
    form->resize(inner);
}

void CloseForm(QWidget* form) {
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        sub->close();
    else
        form->close();
}

QSize OuterSize(const QWidget* form) {
    if (const auto* sub = qobject_cast<const QMdiSubWindow*>(form->parentWidget()))
        return sub->size();
    return form->frameGeometry().size();
}

QWidget* FormOf(QWidget* control) {
    QWidget* form = control;
    // Stops at the form itself, not at the sub-window around it; a null control gives null.
    while (form && !form->isWindow() && !qobject_cast<QMdiSubWindow*>(form->parentWidget()))
        form = form->parentWidget();
    return form;
}

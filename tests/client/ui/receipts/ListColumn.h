// The texts of one column of a list, top to bottom.
#pragma once

#include <QStringList>
#include <QTreeWidget>

inline QStringList Column(QTreeWidget* List, int Column) {
    QStringList texts;
    for (int i = 0; i < List->topLevelItemCount(); ++i) {
        texts << List->topLevelItem(i)->text(Column);
    }
    return texts;
}

// The texts of one column of a list, top to bottom (a widget list or a view over a model).
#pragma once

#include <QAbstractItemView>
#include <QStringList>

inline QStringList Column(QAbstractItemView* List, int Column) {
    QStringList texts;
    const QAbstractItemModel* model = List->model();
    for (int i = 0; i < model->rowCount(); ++i) {
        texts << model->index(i, Column).data().toString();
    }
    return texts;
}

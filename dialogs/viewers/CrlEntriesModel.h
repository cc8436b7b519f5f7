// The revoked entries of a CRL as the list of the CRL viewer shows them: three columns, and
// a row read through the engine only when the list asks for it, so that a CRL of a million
// entries opens as fast as one of ten and holds no row it does not show. The rows read last
// are kept, as a list repaints the same rows many times.
#pragma once

#include "dialogs/viewers/CrlFields.h"

#include <QAbstractTableModel>

#include <vector>

namespace qvdlg::viewers {

class CrlEntriesModel : public QAbstractTableModel {
public:
    // Holds a reference of the CRL while it lives.
    CrlEntriesModel(const ViewerEngine& engine, OstObject* crl, QObject* parent = nullptr);
    ~CrlEntriesModel() override;
    CrlEntriesModel(const CrlEntriesModel&) = delete;
    CrlEntriesModel& operator=(const CrlEntriesModel&) = delete;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The row's entry; nothing when the engine cannot read it (its row reads as the error
    // text in the first column).
    std::optional<RevokedRow> entry(int row) const;
    // How many times an entry was read through the engine.
    int entriesRead() const { return entriesRead_; }

private:
    struct Slot {
        int row = -1;
        std::optional<RevokedRow> entry;
    };
    const Slot& slotOf(int row) const;

    ViewerEngine engine_;
    OstObject* crl_;
    int count_;
    mutable std::vector<Slot> recent_;
    mutable int entriesRead_ = 0;
};

} // namespace qvdlg::viewers

/*
 * Feeds a table view with CRL entries that are read on first demand. The constructor takes a
 * reference of the CRL and fixes the row count; after that data() and entry() check the row
 * against the count and go through slotOf, so both share one cache. That cache changes inside
 * const methods, so the model is for use from one thread.
 */
#include "dialogs/viewers/CrlEntriesModel.h"

namespace qvdlg::viewers {
namespace {

// Rows kept: a few screens of the list.
constexpr size_t kRecentRows = 512;

} // namespace

CrlEntriesModel::CrlEntriesModel(const ViewerEngine& engine, OstObject* crl, QObject* parent)
    : QAbstractTableModel(parent), engine_(engine), crl_(crl), count_(0), recent_(kRecentRows) {
    // An object without ops cannot be referenced or released, so it is stored as null and the
    // model stays at zero rows.
    if (crl_ && crl_->ops) {
        crl_->ops->AddRef(crl_);
        count_ = crlEntryCount(engine_, crl_);
    } else {
        crl_ = nullptr;
    }
}

CrlEntriesModel::~CrlEntriesModel() {
    if (crl_) {
        crl_->ops->Release(crl_);
    }
}

int CrlEntriesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : count_;
}

int CrlEntriesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 3;
}

const CrlEntriesModel::Slot& CrlEntriesModel::slotOf(int row) const {
    // A row's slot is its number modulo the cache size: with 512 slots, rows 88 and 600 share slot
    // 88 and reading one drops the other. The returned reference holds only until another row is
    // looked up.
    Slot& slot = recent_[static_cast<size_t>(row) % recent_.size()];
    // A failed read is kept too, as an empty entry, so repaints do not ask the engine again.
    if (slot.row != row) {
        slot.row = row;
        slot.entry = crlEntry(engine_, crl_, row);
        ++entriesRead_;
    }
    return slot;
}

std::optional<RevokedRow> CrlEntriesModel::entry(int row) const {
    if (row < 0 || row >= count_) {
        return std::nullopt;
    }
    return slotOf(row).entry;
}

QVariant CrlEntriesModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= count_) {
        return {};
    }
    const Slot& slot = slotOf(index.row());
    if (!slot.entry) {
        return index.column() == 0 ? kCrlPartParseError : QString();
    }
    switch (index.column()) {
    case 0: return slot.entry->serial;
    case 1: return slot.entry->time;
    case 2: return slot.entry->reason;
    default: return {};
    }
}

QVariant CrlEntriesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case 0: return QStringLiteral("Реєстраційний номер сертифіката");
    case 1: return QStringLiteral("Час відкликання");
    case 2: return QStringLiteral("Причина відкликання");
    default: return {};
    }
}

} // namespace qvdlg::viewers

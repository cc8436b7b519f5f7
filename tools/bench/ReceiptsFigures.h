// The receipts pages' figures, each at two sizes side by side so that the growth shows:
//
//   receipts-fetch-100-letters-into-0 / -into-5000: the receipts page fetching 100 letters
//     (one receipt each, handed to the page's own handler as the POP3 receiver would) into
//     an empty working folder and into one of 5,000 receipts; a letter's cost must not
//     grow with the folder, so the two are about equal.
//   receipts-same-name-100-into-0 / -into-20000: the receipts page fetching 2 letters of 50
//     receipts of one name (each of its own content, so each takes the next numbered name)
//     into a folder that holds none / 20,000 receipts of that name already; numbering must
//     not grow with the folder, so the two are about equal (most of each is writing the
//     100 files to the disk).
//   saved-receipts-open-10000 / -100000: making, filling and showing the saved-receipts
//     page over that many stored receipts (about 2 KB of text each), and the heap memory
//     the open page holds (-memory, MB); about linear, under a second at 100,000.
//   saved-receipts-widen-period-10000 / -100000: from the last week to the whole period.
//   saved-receipts-delete-1000-of-10000 / -of-100000: deleting 1,000 selected rows.
//
// Run offscreen (QT_QPA_PLATFORM=offscreen is set when no platform is); every file goes
// into a temporary root folder that is removed afterwards.
#pragma once

namespace bench {

void receiptsFigures();

} // namespace bench

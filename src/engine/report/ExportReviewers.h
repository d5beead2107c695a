#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace vekt {

class Database;

// An item whose reviewers are exported: its snapshot and its item id.
struct ReviewedItem {
    std::string Sid;
    std::string ItemID;
};

// The distinct reviewer nicks of `items`, in first-seen order: the items in
// the order given, each one's reviews newest first. Masked nicks (holding
// "**") are skipped; nicks that differ only in letter case count as one, in
// the form met first. Throws StoreError on a database failure.
QStringList CollectReviewerNicks(Database& db, const std::vector<ReviewedItem>& items);

// Writes the nicks one a line, GBK, each line ended by CR LF, to
// `chosenName` + ".txt" (appended always), replacing a file of that name.
// The file appears only complete. Throws std::runtime_error with the
// reason when it cannot be written. Returns the file name written.
QString WriteNickFile(const QStringList& nicks, const QString& chosenName);

}  // namespace vekt

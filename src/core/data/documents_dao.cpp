/*
 * Turns an owner's attachments into SQL statements, reads them back, and brings files stored
 * elsewhere into one folder. The statement builders only read: the caller runs what they return,
 * in the order returned. gatherFiles does its own writing in a fixed order: list the rows, copy
 * the files, update the rows in one batch, and only then remove originals, so that an original
 * stays until the rows name its copy.
 */
#include "data/documents_dao.h"

#include "platform/files.h"

#include "data/transaction_detail.h"
#include "db/database.h"
#include "db/records.h"
#include "db/row_cursor.h"
#include "platform/uuid.h"

namespace kv::data {

std::vector<SqlStatement> DocumentsDao::getDocumentQueries(const std::string& ownerUuid,
                                                           const std::vector<Json>& attachments) {
  std::vector<SqlStatement> out;
  // Only the files' uuids are read, by position (every save of a document asks this).
  std::vector<std::optional<std::string>> files;
  db::forEachRow(db::RE_ZARIRAROdb(), "SELECT doc_uuid FROM document_entity_mapping WHERE entity_uuid = ?", {ownerUuid},
                 [&](const db::RowCursor& row) { files.push_back(row.fieldText(0)); });
  // The old uuids are fixed when the statements are built, so run the list before the owner's
  // mappings change again. An attachment added in between would lose its mapping below but keep
  // its document_details row.
  for (const auto& file : files) out.push_back(getDeleteQueryByField("uuid", db::fieldJson(file), "document_details"));
  out.push_back(getDeleteQueryByField("entity_uuid", ownerUuid, "document_entity_mapping"));
  for (const auto& map : attachments) {
    db::Document_detail doc = db::Document_detail::fromMap(map);
    doc.id.reset();
    // A new uuid even for an attachment the owner already had: its map may carry the old one,
    // whose row the statements above delete.
    doc.uuid = platform::uuidV1();
    out.push_back(getInsertQuery("document_details", doc.toMap()));
    Json mapping = Json::object();
    mapping["id"] = nullptr;
    mapping["doc_uuid"] = *doc.uuid;
    mapping["entity_uuid"] = ownerUuid;
    out.push_back(getInsertQuery("document_entity_mapping", mapping));
  }
  return out;
}

std::vector<SqlStatement> DocumentsDao::getDocumentQueries(const std::string& ownerUuid,
                                                           const std::vector<CommonDocumentDetail>& attachments) {
  std::vector<Json> maps;
  maps.reserve(attachments.size());
  for (const auto& a : attachments) maps.push_back(a.toMap());
  return getDocumentQueries(ownerUuid, maps);
}

std::vector<Json> DocumentsDao::getDocumentDetails(const std::string& ownerUuid) {
  return db::RE_ZARIRAROdb().queryRows(
      "SELECT * from document_details as a INNER JOIN document_entity_mapping as b on b.doc_uuid = a.uuid "
      "WHERE b.entity_uuid = ?",
      {ownerUuid});
}

std::vector<std::string> DocumentsDao::getDocumentPaths(const std::string& ownerUuid) {
  std::vector<std::string> paths;
  for (const auto& row : db::RE_ZARIRAROdb().queryRows(
           "SELECT b.abs_path as path from document_entity_mapping as a INNER JOIN document_details as b on "
           "a.doc_uuid = b.uuid WHERE a.entity_uuid = ?",
           {ownerUuid}))
    if (!row["path"].is_null()) paths.push_back(textForm(row["path"]));
  return paths;
}

namespace {

// Whether `path` lies inside `folder` (both made absolute and normal).
bool liesIn(const std::filesystem::path& path, const std::filesystem::path& folder) {
  // Compared component by component and not as text, so "/data/files2/a.pdf" is not taken to lie
  // in "/data/files". The disk is not consulted, so symbolic links are not resolved.
  const auto p = path.lexically_normal();
  const auto f = folder.lexically_normal();
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
  }
  // Something must be left after the folder's own components: the folder itself does not lie
  // inside itself.
  return pi != p.end();
}

}  // namespace

int DocumentsDao::gatherFiles(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& movableFrom) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path home = fs::absolute(folder, ec).lexically_normal();
  std::vector<std::pair<std::string, std::string>> rows;  // uuid, path
  // The rows are collected first, so the reading is over before files are copied and the same
  // table is updated.
  db::forEachRow(db::RE_ZARIRAROdb(),
                 "SELECT uuid, abs_path FROM document_details WHERE abs_path IS NOT NULL AND abs_path <> ''", {},
                 [&](const db::RowCursor& row) {
                   auto uuid = row.fieldText(0);
                   auto path = row.fieldText(1);
                   if (uuid && path && !liesIn(fs::path(*path), home)) rows.emplace_back(*uuid, *path);
                 });
  if (rows.empty()) return 0;
  // One copy per file, however many rows name it.
  std::vector<std::pair<std::string, std::string>> copied;  // from, to
  std::vector<fs::path> toRemove;
  std::vector<SqlStatement> statements;
  for (const auto& [uuid, path] : rows) {
    std::string target;
    // A path copied for an earlier row is reused: three rows naming one file give one copy and
    // three updates.
    for (const auto& [from, to] : copied)
      if (from == path) target = to;
    if (target.empty()) {
      const fs::path source(path);
      if (!fs::is_regular_file(source, ec)) continue;
      try {
        platform::makePrivateFolder(home);
      } catch (const fs::filesystem_error&) {
        // The copy below fails and says so.
      }
      // The uuid in the name keeps two files called alike in different folders from colliding
      // here.
      const fs::path copy = home / (platform::uuidV1() + source.extension().string());
      // An existing target is refused, not overwritten. After a failure any partial copy is
      // removed and the row is skipped, so it goes on naming its source.
      if (!fs::copy_file(source, copy, fs::copy_options::none, ec) || ec) {
        fs::remove(copy, ec);
        continue;
      }
      fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write, ec);  // the owner's only
      target = copy.string();
      copied.emplace_back(path, target);
      // Only noted here: until the update below has succeeded the rows still name this source.
      for (const auto& own : movableFrom)
        if (!own.empty() && liesIn(fs::absolute(source, ec), fs::absolute(own, ec))) toRemove.push_back(source);
    }
    Json change = Json::object();
    change["abs_path"] = target;
    statements.push_back(getUpdateQueryByField(change, "uuid", uuid, "document_details"));
  }
  if (statements.empty()) return 0;
  try {
    executeMultipleWrites(statements);
  } catch (...) {
    // The failed update left the rows naming their sources, so the new copies would belong to no
    // row.
    for (const auto& [from, to] : copied) fs::remove(fs::path(to), ec);
    throw;
  }
  // The rows name the copies now: the application's own former files go.
  for (const auto& p : toRemove) fs::remove(p, ec);
  // Counts rows, not files, so it can exceed the number of copies made.
  return static_cast<int>(statements.size());
}

}  // namespace kv::data

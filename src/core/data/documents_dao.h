#pragma once
// Attached files of a document, an item or a party. Each file is one document_details row (its
// name, size, type and absolute path; the file itself stays where it is), tied to its owner by a
// document_entity_mapping row.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/statements.h"
#include "db/value.h"

namespace kv::data {

struct CommonDocumentDetail;

class DocumentsDao {
 public:
  // The statements that replace every attachment of the owner: a delete of each old attachment
  // row, one delete of the old mappings, then an insert of each given attachment (with a new
  // uuid) and of its mapping. Reads the old mappings; writes nothing. An attachment map holds
  // document_details columns ("name", "size", "abs_path", "mime_type", "profile_flag", ...).
  static std::vector<SqlStatement> getDocumentQueries(const std::string& ownerUuid, const std::vector<Json>& attachments);
  static std::vector<SqlStatement> getDocumentQueries(const std::string& ownerUuid,
                                                      const std::vector<CommonDocumentDetail>& attachments);

  // The owner's attachments, each row with the columns of both tables.
  static std::vector<Json> getDocumentDetails(const std::string& ownerUuid);
  // The absolute paths of the owner's attachments (an attachment without a path is left out).
  static std::vector<std::string> getDocumentPaths(const std::string& ownerUuid);

  // The book's files (attachments of documents and items, pictures of parties) live in
  // `folder`, beside the book, so that the data folder copied elsewhere takes them along. Every
  // row naming a file that lies elsewhere gets a copy of it in `folder`, under a new name that
  // keeps its extension, and names the copy; a file in one of `movableFrom` (the application's
  // own former folders) is then removed, any other file (the user's own) stays. A file that
  // cannot be read leaves its row as it is. The rows are changed in one transaction; returns
  // how many. Runs queries and file operations: call it on the database worker.
  static int gatherFiles(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& movableFrom);
};

}  // namespace kv::data

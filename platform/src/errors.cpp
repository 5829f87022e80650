/*
 * Translates failed system calls into the numbered errors the programs report, and turns those
 * numbers into French messages. A caller passes errno through error_number_for_errno and throws an
 * IoError with the result. Its constructors build the what() text from the number, the file name
 * and an optional detail, and keep the number and name for handlers.
 */
#include "sans/platform/errors.h"

#include <cerrno>
#include <string>

namespace sans::platform {

int error_number_for_errno(int errno_value) {
  switch (errno_value) {
    case ENOENT:
      return err::file_not_found;
    case ENOTDIR:
      return err::path_not_found;
    // A full disk, an exhausted quota and an oversized file share one number, so a handler cannot
    // tell them apart.
    case ENOSPC:
    case EDQUOT:
    case EFBIG:  // beyond the file-size limit
      return err::disk_full;
    case EMFILE:
    case ENFILE:
      return err::too_many_files;
    case EIO:
      return err::disk_media_error;
    case EEXIST:
      return err::file_already_exists;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return err::bad_file_name;
    case EACCES:
    case EPERM:
    case EROFS:
      return err::permission_denied;
    default:
      return err::path_file_access;
  }
}

// The views point at string literals, so they stay valid for the whole run. An unlisted number
// gets the general file-access text.
std::string_view error_text(int number) {
  switch (number) {
    case 5:
      return "appel de fonction incorrect";
    case 6:
      return "depassement de capacite";
    case err::division_by_zero:
      return "division par zero";
    case 13:
      return "type incompatible";
    case err::file_not_found:
      return "fichier introuvable";
    case err::file_already_exists:
      return "le fichier existe deja";
    case err::disk_full:
      return "disque plein";
    case err::input_past_end:
      return "lecture apres la fin du fichier";
    case err::bad_file_name:
      return "nom de fichier incorrect";
    case err::too_many_files:
      return "trop de fichiers ouverts";
    case err::permission_denied:
      return "acces refuse";
    case err::disk_not_ready:
      return "disque non pret";
    case err::disk_media_error:
      return "erreur d'entree-sortie sur le disque";
    case err::path_not_found:
      return "chemin d'acces introuvable";
    default:
      return "erreur d'acces au fichier";
  }
}

namespace {
// Empty parts are left out together with their punctuation: 5 with name "X" and detail "Y" gives
// "ERREUR E/S 5 : appel de fonction incorrect : X (Y)", and without detail it ends at X.
std::string message_for(int number, std::string_view name, std::string_view detail) {
  std::string text =
      "ERREUR E/S " + std::to_string(number) + " : " + std::string(error_text(number));
  if (!name.empty()) text += " : " + std::string(name);
  if (!detail.empty()) text += " (" + std::string(detail) + ")";
  return text;
}
}  // namespace

IoError::IoError(int number, std::string_view dos_name)
    : IoError(number, dos_name, std::string_view{}) {}

IoError::IoError(int number, std::string_view dos_name, std::string_view detail)
    : std::runtime_error(message_for(number, dos_name, detail)), number_(number), name_(dos_name) {}

}  // namespace sans::platform

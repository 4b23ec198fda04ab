/*
 * Merges the caller's context and the load options into one answer for each kind of content. The
 * context can only forbid: what it allows must still pass the options. The picture request is
 * chosen instead of merged, the first source that has one supplying it.
 */
#include "lib/richview/vdRVReadContext.h"

namespace vd {

namespace {

// The context's permissions: tables, pictures, smileys; false when there is no context or it sets none.
bool contextPermissions(const IvdRVReadContext* context, bool& tables, bool& images, bool& smiles) {
  return context && context->Permissions(tables, images, smiles);
}

}  // namespace

bool rvAllowedTables(const TvdRichViewLoaderParameters* options, const IvdRVReadContext* context) {
  bool tables = true, images = true, smiles = true;
  // The flag counts only when the context answers that it sets limits; otherwise the options
  // decide alone.
  if (contextPermissions(context, tables, images, smiles) && !tables) return false;
  // Null options allow tables, but a default options record refuses them, because AllowTables
  // starts as false.
  return !options || (options->AllowTables && !options->PlainText);
}

bool rvAllowedImages(const TvdRichViewLoaderParameters* options, const IvdRVReadContext* context) {
  bool tables = true, images = true, smiles = true;
  if (contextPermissions(context, tables, images, smiles) && !images) return false;
  return !options || (options->AllowImages && !options->PlainText);
}

bool rvAllowedSmiles(const TvdRichViewLoaderParameters* options, const IvdRVReadContext* context) {
  bool tables = true, images = true, smiles = true;
  if (contextPermissions(context, tables, images, smiles) && !smiles) return false;
  return !options || (options->AllowSmiles && !options->PlainText);
}

TvdLoadPictureEvent rvPictureRequest(const TvdRichViewLoaderParameters* options, const IvdRVReadContext* context) {
  // The options' request wins over the context's own.
  if (options && options->OnLoadPicture) return options->OnLoadPicture;
  if (context) return context->PictureRequest();
  return {};
}

}  // namespace vd

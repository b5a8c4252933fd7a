// The picker's built marks, read from the state files the builds left.
#include "catalog/catalog.h"

#include "base/fs.h"
#include "base/manifest.h"
#include "base/state.h"

bool built(const std::string& repo) {
  manifest byRepo;
  byRepo.Repo = repo;
  auto text = readFile(statePath(byRepo.name()), stateCap);
  if (!text) return false;
  state s;
  return decodeState(*text, s, /*skipBad=*/false) && !s.Built.empty();
}

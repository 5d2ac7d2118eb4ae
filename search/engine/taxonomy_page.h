// The taxonomy page (OP 54): a taxonomy of labels browsed as a collapsible
// tree. The first request answers with the page furniture, the top level of
// the tree and an empty picture area; every click is an asynchronous request
// (the page script xmlHttpPost) answered with an HTML fragment: the
// children of a node (action 2), its related taxonomies (3), the pictures of
// the taxonomies related to it (4), or the results page of its pictures (1).
// The tree is the catalog's relation table ("db/relations.tdb"): "parent"
// entries give the tree, "related" entries link across it. Every node text
// reaches the page through the escaping module. Single-threaded; once per
// request.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "search/engine/relation_table.h"
#include "search/front/search_main.h"
#include "search/front/web_env.h"
#include "tables/icon_table.h"

namespace orlix {

// The request values of a taxonomy request.
struct TaxonomyRequest {
  int action = 0;     // 1 results, 2 children, 3 related, 4 related pictures, else the tree
  int64_t level = 0;  // depth of the rows to write
  std::string root;   // the node the request is about
  int64_t page = 0;   // results page of action 1, from 1

  // From the request ("action", "level", "root", "page"). A root with a
  // ".." component is refused (read as empty); the level is held to
  // kMaxTaxonomyLevel.
  static TaxonomyRequest fromRequest();
};

// Rows indent by their level; no taxonomy is deeper than this.
constexpr int64_t kMaxTaxonomyLevel = 256;

// True when a node text may name a result list: no ".." path component.
bool isSafeTaxonomyRoot(const std::string& root);

// What the fragment writers share: the defaults of the request's copy of
// the environment and the first relation entry's node text, whose length is
// cut from node texts passed as roots.
struct TaxonomyView {
  const WebDefaults& defaults;
  std::string topName;
};

// The OP 54 handler; works on a copy of the environment.
void showTaxonomyPage(const WebEnv& env, std::ostream& out);
// The same as an entry of the operation table.
void showTaxonomyOperation(OpContext& context);
// The tree answers of the request into out; returns the action.
int showTaxonomyTree(std::ostream& out, WebDefaults& defaults, const TaxonomyRequest& request, std::string& topName);
void printTaxonomySubtree(const TaxonomyView& view, const RelationTable& parents, const RelationTable& related,
                          const std::string& node, int64_t level, int64_t depthLimit, std::ostream& out);
void printRelatedTaxonomies(const RelationTable& related, const TaxonomyView& view, const std::string& node,
                            int64_t level, std::ostream& out);
// The results page of a node's pictures (action 1) as a fragment for the
// element "images": page `page` (from 1) of the node's label result list in
// "db/labels/Classifiers/"; TEXT becomes the node's display name.
void showTaxonomyResults(WebEnv& env, const std::string& root, int64_t page);
void printRelatedImages(const TaxonomyView& view, const std::vector<IconTable>& icons, const RelationTable& sel,
                        std::ostream& out);

}  // namespace orlix

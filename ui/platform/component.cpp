/*
 * Keeps the ownership tree and the mutual watch lists that warn components of a destruction. A
 * component created with an owner joins the end of the owner's list. Destroying it deletes what it
 * owns, then unlinks and tells its watchers, and last takes it off the owner's list. The two free
 * functions at the end walk the same tree from the top down.
 */
#include "ui/platform/component.h"

#include <algorithm>
#include <cstring>

#include "util/text.h"

TComponent::TComponent(TComponent* owner) {
  if (owner) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  DestroyComponents();
  // Tell every watcher first, then drop the links in both directions.
  std::vector<TComponent*> watchers;
  // Swapped into a local, so a Notification that calls RemoveFreeNotification edits the emptied
  // member and not the list being walked.
  watchers.swap(watchers_);
  for (TComponent* w : watchers) {
    auto& back = w->watchers_;
    back.erase(std::remove(back.begin(), back.end(), this), back.end());
  }
  // The derived parts of this object are already destroyed here, so a watcher may compare the
  // pointer but not use it as its former class.
  for (TComponent* w : watchers) w->Notification(this, TOperation::Remove);
  if (owner_) owner_->RemoveComponent(this);
}

bool TComponent::IsClass(const char* cls) const {
  return SameText(ClassName(), cls) || SameText(ParentClassName(), cls);
}

void TComponent::SetName(std::string name) { name_ = std::move(name); }

TComponent* TComponent::FindComponent(std::string_view name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_)
    if (SameText(c->name_, name)) return c;
  return nullptr;
}

void TComponent::FreeNotification(TComponent* other) {
  if (!other || other == this) return;
  // The duplicate check on both sides makes repeated requests for one pair end in a single notice.
  if (std::find(watchers_.begin(), watchers_.end(), other) == watchers_.end())
    watchers_.push_back(other);
  auto& back = other->watchers_;
  if (std::find(back.begin(), back.end(), this) == back.end()) back.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* other) {
  if (!other) return;
  watchers_.erase(std::remove(watchers_.begin(), watchers_.end(), other), watchers_.end());
  auto& back = other->watchers_;
  back.erase(std::remove(back.begin(), back.end(), this), back.end());
}

void TComponent::Notification(TComponent*, TOperation) {}

void TComponent::DestroyComponents() {
  // The end of the list is read afresh on each round, because a destructor may take other
  // components with it.
  while (!components_.empty()) {
    TComponent* last = components_.back();
    delete last;  // removes itself from components_
  }
}

void TComponent::InsertComponent(TComponent* c) {
  components_.push_back(c);
  c->owner_ = this;
}

void TComponent::RemoveComponent(TComponent* c) {
  components_.erase(std::remove(components_.begin(), components_.end(), c), components_.end());
  c->owner_ = nullptr;
}

void ForEachOwned(TComponent* root, const std::function<void(TComponent*)>& visit) {
  if (!root) return;
  // Copy: a visitor may create or destroy components on the way.
  std::vector<TComponent*> list = root->Components();
  for (TComponent* c : list) {
    visit(c);
    ForEachOwned(c, visit);
  }
}

TComponent* FindInTree(TComponent* root, std::string_view name) {
  if (!root) return nullptr;
  if (SameText(root->Name(), name)) return root;
  for (TComponent* c : root->Components())
    if (TComponent* f = FindInTree(c, name)) return f;
  return nullptr;
}

#pragma once
// Components: the ownership tree that windows, frames, controls, actions and
// menus live in. A component is owned by its Owner, which destroys it (last
// owned first); the owner keeps the ordered list of what it owns. Ownership is
// not the visual parent: the controls of a window are owned by the window (or
// by the frame that holds them) whatever panel they sit on, and name paths
// and section chains of the translation follow owners.
//
// Every class names itself and its parent class (QB_CLASS below) because the
// translation looks components up by class name and then by parent class
// name, so a program window class such as TWPG is found through "TForm".
#include <functional>
#include <string>
#include <vector>

class TComponent;

// A plain event handler taking the sender, as the framework's notify event.
using TNotifyEvent = std::function<void(TComponent* sender)>;

enum class TOperation { Insert, Remove };

// Declares the class name and the name of the parent class of a component
// class. Put it into the public part of every class derived from TComponent.
#define QB_CLASS(cls, parent)                             \
  const char* ClassName() const override { return #cls; } \
  const char* ParentClassName() const override { return #parent; }

class TComponent {
 public:
  // The component is added at the end of owner's list; owner may be null.
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  virtual const char* ClassName() const { return "TComponent"; }
  virtual const char* ParentClassName() const { return "TPersistent"; }
  // True when cls is this class or one of its ancestors known by name
  // (only the own and parent class are kept, which is all lookups need).
  bool IsClass(const char* cls) const;

  const std::string& Name() const { return name_; }
  virtual void SetName(std::string name);
  TComponent* Owner() const { return owner_; }
  // What this component owns, in the order it was added.
  const std::vector<TComponent*>& Components() const { return components_; }
  int ComponentCount() const { return static_cast<int>(components_.size()); }
  TComponent* Component(int i) const { return components_[static_cast<size_t>(i)]; }
  // The directly owned component with that name (compared without case).
  TComponent* FindComponent(std::string_view name) const;

  long long Tag = 0;

  // Asks to be told (through Notification) when other is destroyed; the
  // request is mutual, so neither side keeps a dangling pointer.
  void FreeNotification(TComponent* other);
  void RemoveFreeNotification(TComponent* other);

 protected:
  // Called when a component that this one watches is destroyed. Override to
  // clear references; always call the base.
  virtual void Notification(TComponent* component, TOperation operation);
  // Frees all owned components, last first. Derived destructors that need
  // their owned components gone before their own members die call it first.
  void DestroyComponents();

 private:
  void InsertComponent(TComponent* c);
  void RemoveComponent(TComponent* c);

  std::string name_;
  TComponent* owner_ = nullptr;
  std::vector<TComponent*> components_;
  std::vector<TComponent*> watchers_;
};

// Walks the ownership tree: every component owned by root, directly or not,
// depth-first with owners before what they own. root itself is not visited.
void ForEachOwned(TComponent* root, const std::function<void(TComponent*)>& visit);
// The first component in root's ownership tree (root included) whose name
// equals name without case; null when none.
TComponent* FindInTree(TComponent* root, std::string_view name);

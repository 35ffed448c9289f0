// Undo records for one property of one object: each keeps the new value, the old value and how to
// write a value back into its owner.
#pragma once

#include "Undo/UndoInterface.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace Zint {

template <typename Owner, typename T>
class GetSet_Base_Undo : public IUndoInterface {
public:
    using ValueType = T;
    using OwnerType = Owner;

    void Undo() override {}
    void Redo() override {}
    // Reads the owner's present value into the old value.
    virtual void ReadCurrent() {}

    const T& GetNewValue() const { return m_new; }
    const T& GetOldValue() const { return m_old; }
    void SetNewValue(const T& value) { m_new = value; }
    Owner* GetOwner() const { return m_owner; }

protected:
    GetSet_Base_Undo(Owner* owner, const T& value) : m_new(value), m_old(value), m_owner(owner) {}
    // Calls an accessor of the owner with the given arguments.
    template <typename F, typename... A>
    decltype(auto) Call(F f, A&&... args) const
    {
        Owner* owner = m_owner;
        return (owner->*f)(std::forward<A>(args)...);
    }

    T m_new;
    T m_old;
    Owner* m_owner;
};

// The owner is the address of the value itself.
template <typename T>
class PointerVal_Undo : public GetSet_Base_Undo<T, T> {
    using Base = GetSet_Base_Undo<T, T>;

public:
    PointerVal_Undo(T* address, const T& value) : Base(address, value) { ReadCurrent(); }
    void Undo() override { *this->m_owner = this->m_old; }
    void Redo() override { *this->m_owner = this->m_new; }
    void ReadCurrent() override { this->m_old = *this->m_owner; }
};

// The general accessor form: setter and getter of any types the value converts to and from.
template <typename Owner, typename T, typename Setter, typename Getter>
class GetSet_Common : public GetSet_Base_Undo<Owner, T> {
    using Base = GetSet_Base_Undo<Owner, T>;

public:
    GetSet_Common(Owner* owner, const T& value, Setter setter, Getter getter)
        : Base(owner, value), m_setter(setter), m_getter(getter)
    {
        ReadCurrent();
    }
    void Undo() override { this->Call(m_setter, this->m_old); }
    void Redo() override { this->Call(m_setter, this->m_new); }
    void ReadCurrent() override { this->m_old = T(this->Call(m_getter)); }

protected:
    Setter m_setter;
    Getter m_getter;
};

template <typename Owner, typename T>
class GetSet_ByVal_Const_Undo : public GetSet_Common<Owner, T, void (Owner::*)(T), T (Owner::*)() const> {
    using Base = GetSet_Common<Owner, T, void (Owner::*)(T), T (Owner::*)() const>;

public:
    using Base::Base;
};

template <typename Owner, typename T>
class GetSet_ByVal_ConstRef_Undo
    : public GetSet_Common<Owner, T, void (Owner::*)(const T&), const T& (Owner::*)() const> {
    using Base = GetSet_Common<Owner, T, void (Owner::*)(const T&), const T& (Owner::*)() const>;

public:
    using Base::Base;
};

template <typename Owner, typename T>
class GetSet_ConstRef_Undo : public GetSet_ByVal_ConstRef_Undo<Owner, T> {
    using Base = GetSet_ByVal_ConstRef_Undo<Owner, T>;

public:
    using Base::Base;
};

// Setter takes a pointer to the value, getter fills one.
template <typename Owner, typename T>
class GetSet_Ptr_Undo : public GetSet_Base_Undo<Owner, T> {
    using Base = GetSet_Base_Undo<Owner, T>;

public:
    using Setter = void (Owner::*)(const T*);
    using Getter = void (Owner::*)(T*) const;
    GetSet_Ptr_Undo(Owner* owner, const T& value, Setter setter, Getter getter)
        : Base(owner, value), m_setter(setter), m_getter(getter)
    {
        ReadCurrent();
    }
    void Undo() override { this->Call(m_setter, &this->m_old); }
    void Redo() override { this->Call(m_setter, &this->m_new); }
    void ReadCurrent() override { this->Call(m_getter, &this->m_old); }

protected:
    Setter m_setter;
    Getter m_getter;
};

// The value is a pointer to another object.
template <typename Owner, typename Target>
class GetSet_Ptr2_Undo : public GetSet_Common<Owner, Target*, void (Owner::*)(Target*), Target* (Owner::*)() const> {
    using Base = GetSet_Common<Owner, Target*, void (Owner::*)(Target*), Target* (Owner::*)() const>;

public:
    using Base::Base;
};

// As GetSet_Ptr2_Undo, with a fixed index passed first to both accessors.
template <typename Owner, typename Target>
class GetSet_Ptr2_Index_Undo : public GetSet_Base_Undo<Owner, Target*> {
    using Base = GetSet_Base_Undo<Owner, Target*>;

public:
    using Setter = void (Owner::*)(uint32_t, Target*);
    using Getter = Target* (Owner::*)(uint32_t) const;
    GetSet_Ptr2_Index_Undo(Owner* owner, uint32_t index, Target* value, Setter setter, Getter getter)
        : Base(owner, value), m_index(index), m_setter(setter), m_getter(getter)
    {
        ReadCurrent();
    }
    void Undo() override { this->Call(m_setter, m_index, this->m_old); }
    void Redo() override { this->Call(m_setter, m_index, this->m_new); }
    void ReadCurrent() override { this->m_old = this->Call(m_getter, m_index); }

protected:
    uint32_t m_index;
    Setter m_setter;
    Getter m_getter;
};

// One bit of a flags word; the whole word is written back.
template <typename Word, Word Mask, typename Base>
class GetSet_Flag_Undo : public Base {
public:
    GetSet_Flag_Undo(Word* word, bool on) : Base(word, Apply(*word, on)) {}
    template <typename Owner, typename Setter, typename Getter>
    GetSet_Flag_Undo(Owner* owner, bool on, Setter setter, Getter getter)
        : Base(owner, Apply(Word(Read(owner, getter)), on), setter, getter)
    {
    }
    template <typename Owner, typename Getter>
    static auto Read(Owner* owner, Getter getter)
    {
        return (owner->*getter)();
    }
    static Word Apply(Word word, bool on) { return on ? Word(word | Mask) : Word(word & ~Mask); }
};

// Texts through a setter taking a text and a getter returning one; both texts are owned copies.
template <typename Owner>
class StringGetSet_Undo : public IUndoInterface {
public:
    using Setter = void (Owner::*)(const char*);
    using Getter = const char* (Owner::*)() const;
    StringGetSet_Undo(Owner* owner, const char* value, Setter setter, Getter getter)
        : m_new(value ? value : ""), m_owner(owner), m_setter(setter), m_getter(getter)
    {
        ReadCurrent();
    }
    void Undo() override { this->Call(m_setter, m_old.c_str()); }
    void Redo() override { this->Call(m_setter, m_new.c_str()); }
    void ReadCurrent()
    {
        const char* text = this->Call(m_getter);
        m_old = text ? text : "";
    }

private:
    template <typename F, typename... A>
    decltype(auto) Call(F f, A&&... args) const
    {
        Owner* owner = m_owner;
        return (owner->*f)(std::forward<A>(args)...);
    }

    std::string m_new;
    std::string m_old;
    Owner* m_owner;
    Setter m_setter;
    Getter m_getter;
};

} // namespace Zint

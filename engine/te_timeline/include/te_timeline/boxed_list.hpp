#pragma once
// An ordered list of values, each in storage of its own, with the list holding only their addresses: an
// insert or erase in the middle of a long list moves one pointer per element behind it instead of whole
// elements, which for a track of large clips is the difference between a few hundred kilobytes and tens
// of megabytes per edit. It copies, compares and indexes as a vector of the values does. Its iterators are
// random access but not contiguous, and are invalidated as a vector's are. An insert or erase never moves a
// value, so a reference to one stays valid until it is erased; a standard algorithm run over the
// iterators (a sort, a remove_if) still moves the values themselves.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace te_timeline::detail {

template <class T>
class BoxedList {
    template <bool Const>
    class Iter {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using reference = std::conditional_t<Const, const T&, T&>;
        using pointer = std::conditional_t<Const, const T*, T*>;

        Iter() = default;
        explicit Iter(T* const* at) noexcept : at_(at) {}
        // A mutable iterator converts to a const one.
        template <bool C = Const, class = std::enable_if_t<C>>
        Iter(const Iter<false>& other) noexcept : at_(other.base()) {}

        reference operator*() const noexcept { return **at_; }
        pointer operator->() const noexcept { return *at_; }
        reference operator[](difference_type n) const noexcept { return *at_[n]; }
        Iter& operator++() noexcept { ++at_; return *this; }
        Iter operator++(int) noexcept { Iter old = *this; ++at_; return old; }
        Iter& operator--() noexcept { --at_; return *this; }
        Iter operator--(int) noexcept { Iter old = *this; --at_; return old; }
        Iter& operator+=(difference_type n) noexcept { at_ += n; return *this; }
        Iter& operator-=(difference_type n) noexcept { at_ -= n; return *this; }
        friend Iter operator+(Iter it, difference_type n) noexcept { return it += n; }
        friend Iter operator+(difference_type n, Iter it) noexcept { return it += n; }
        friend Iter operator-(Iter it, difference_type n) noexcept { return it -= n; }
        friend difference_type operator-(const Iter& a, const Iter& b) noexcept { return a.at_ - b.at_; }
        friend bool operator==(const Iter& a, const Iter& b) noexcept { return a.at_ == b.at_; }
        friend auto operator<=>(const Iter& a, const Iter& b) noexcept { return a.at_ <=> b.at_; }

        T* const* base() const noexcept { return at_; }

    private:
        T* const* at_ = nullptr;
    };

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    BoxedList() = default;
    BoxedList(std::initializer_list<T> values) {
        reserve(values.size());
        for (const auto& v : values) push_back(v);
    }
    BoxedList(const BoxedList& other) {
        reserve(other.size());
        for (const auto& v : other) push_back(v);
    }
    BoxedList(BoxedList&& other) noexcept : boxes_(std::move(other.boxes_)) { other.boxes_.clear(); }
    BoxedList& operator=(const BoxedList& other) {
        if (this != &other) {
            BoxedList copy(other);
            swap(copy);
        }
        return *this;
    }
    BoxedList& operator=(BoxedList&& other) noexcept {
        if (this != &other) {
            clear();
            boxes_ = std::move(other.boxes_);
            other.boxes_.clear();
        }
        return *this;
    }
    ~BoxedList() { clear(); }

    void swap(BoxedList& other) noexcept { boxes_.swap(other.boxes_); }

    size_type size() const noexcept { return boxes_.size(); }
    bool empty() const noexcept { return boxes_.empty(); }
    void reserve(size_type n) { boxes_.reserve(n); }
    // Identifies the current storage of the list (changes when it moves); not a pointer to values.
    const void* storage() const noexcept { return boxes_.data(); }

    T& operator[](size_type i) noexcept { return *boxes_[i]; }
    const T& operator[](size_type i) const noexcept { return *boxes_[i]; }
    T& at(size_type i) { return *boxes_.at(i); }
    const T& at(size_type i) const { return *boxes_.at(i); }
    T& front() noexcept { return *boxes_.front(); }
    const T& front() const noexcept { return *boxes_.front(); }
    T& back() noexcept { return *boxes_.back(); }
    const T& back() const noexcept { return *boxes_.back(); }

    iterator begin() noexcept { return iterator(boxes_.data()); }
    iterator end() noexcept { return iterator(boxes_.data() + boxes_.size()); }
    const_iterator begin() const noexcept { return const_iterator(boxes_.data()); }
    const_iterator end() const noexcept { return const_iterator(boxes_.data() + boxes_.size()); }
    const_iterator cbegin() const noexcept { return begin(); }
    const_iterator cend() const noexcept { return end(); }

    void push_back(const T& v) { emplace_back(v); }
    void push_back(T&& v) { emplace_back(std::move(v)); }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        auto box = std::make_unique<T>(std::forward<Args>(args)...);
        boxes_.push_back(box.get());
        return *box.release();
    }
    void pop_back() noexcept {
        delete boxes_.back();
        boxes_.pop_back();
    }
    iterator insert(const_iterator at, T v) {
        const auto i = index_of(at);
        auto box = std::make_unique<T>(std::move(v));
        boxes_.insert(boxes_.begin() + i, box.get());
        box.release();
        return begin() + i;
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        const auto i = index_of(first), j = index_of(last);
        for (auto k = i; k < j; ++k) delete boxes_[static_cast<size_type>(k)];
        boxes_.erase(boxes_.begin() + i, boxes_.begin() + j);
        return begin() + i;
    }
    // The value at `from` taken out and put back so that it ends up at `to`, the others keeping their order.
    void move_to(size_type from, size_type to) noexcept {
        auto first = boxes_.begin();
        const auto at = static_cast<difference_type>(from), there = static_cast<difference_type>(to);
        if (there < at) std::rotate(first + there, first + at, first + at + 1);
        if (there > at) std::rotate(first + at, first + at + 1, first + there + 1);
    }
    // Default values at the end, or the last values gone.
    void resize(size_type n) {
        if (n < size()) {
            erase(begin() + static_cast<difference_type>(n), end());
            return;
        }
        reserve(n);
        while (size() < n) emplace_back();
    }
    void clear() noexcept {
        for (T* box : boxes_) delete box;
        boxes_.clear();
    }

    friend bool operator==(const BoxedList& a, const BoxedList& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    difference_type index_of(const_iterator it) const noexcept {
        return it.base() - static_cast<T* const*>(boxes_.data());
    }

    std::vector<T*> boxes_;  // owned
};

}  // namespace te_timeline::detail

'use strict';

// An intrusive circular doubly linked list: the items themselves carry the
// links (_idleNext, _idlePrev), so moving one costs no allocation. A list
// is an object whose links point to itself while it is empty.

function init(list) {
  list._idleNext = list;
  list._idlePrev = list;
  return list;
}

/** The oldest item, or null. */
function peek(list) {
  if (list._idlePrev === list) return null;
  return list._idlePrev;
}

/** Unlinks `item` from whatever list holds it; harmless when it is in none. */
function remove(item) {
  if (item._idleNext) {
    item._idleNext._idlePrev = item._idlePrev;
  }
  if (item._idlePrev) {
    item._idlePrev._idleNext = item._idleNext;
  }
  item._idleNext = null;
  item._idlePrev = null;
}

/** Moves `item` to the newest end of `list`. */
function append(list, item) {
  if (item._idleNext || item._idlePrev) {
    remove(item);
  }
  item._idleNext = list._idleNext;
  list._idleNext._idlePrev = item;
  item._idlePrev = list;
  list._idleNext = item;
}

function isEmpty(list) {
  return list._idleNext === list;
}

module.exports = {
  init,
  peek,
  remove,
  append,
  isEmpty,
};

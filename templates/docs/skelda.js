// Page script of the catalog's pages. The search program's pages call these
// functions by name from their markup: appendWord and actb (search bar),
// OnMouseOver, checkTags and changeVisibility (result cells and tag forms),
// toggleVisibility and setBulkVisibility (grouped results), xmlHttpPost and
// expandCollapseTree (taxonomy tree), confirmRemove (tag removal),
// checkVideoPlayer and replaceVideoPlayer (the shot player). The start page
// calls showGallery.

// Adds a term to the query box, after what it holds. A term that joins with
// " AND " needs something to join to: into an empty box it goes alone.
function appendWord(field, text) {
  if (!field) return;
  var current = field.value.replace(/\s+$/, '');
  var term = String(text);
  if (current === '') {
    field.value = term.replace(/^\s*AND\s+/, '').replace(/^\s+/, '');
  } else {
    field.value = /^\s/.test(term) ? current + term : current + ' ' + term;
  }
  field.focus();
}

// Completion for the query box: while a word of at least two characters is
// typed, the known words holding it are offered below the box (those that
// begin with it first); a click, or the arrow keys and Enter, put the chosen
// word in place of the one typed. The list opens below the buttons that sit
// under the box (a narrow search column, a phone), so that they stay within
// reach while it is open.
function actb(box, words) {
  if (!box || !words) return null;
  var maxShown = 12;
  var list = null;
  var shown = [];
  var selected = -1;

  function wordStart(value) {
    return Math.max(value.lastIndexOf(' '), value.lastIndexOf('(')) + 1;
  }
  function hide() {
    if (list && list.parentNode) list.parentNode.removeChild(list);
    list = null;
    shown = [];
    selected = -1;
  }
  function choose(word) {
    var value = box.value;
    box.value = value.substring(0, wordStart(value)) + word;
    hide();
    box.focus();
  }
  function mark(index) {
    if (!list) return;
    var items = list.getElementsByTagName('li');
    for (var i = 0; i < items.length; i++) items[i].className = i === index ? 'selected' : '';
    selected = index;
  }
  function show() {
    hide();
    var value = box.value;
    var part = value.substring(wordStart(value)).toLowerCase();
    if (part.length < 2) return;
    var first = [];
    var others = [];
    for (var i = 0; i < words.length && first.length < maxShown; i++) {
      var word = String(words[i]);
      var at = word.toLowerCase().indexOf(part);
      if (at === 0) {
        first.push(word);
      } else if (at > 0 && others.length < maxShown) {
        others.push(word);
      }
    }
    shown = first.concat(others).slice(0, maxShown);
    if (shown.length === 0) return;
    list = document.createElement('ul');
    list.className = 'completion';
    var place = box.getBoundingClientRect();
    list.style.left = (place.left + window.pageXOffset) + 'px';
    for (var k = 0; k < shown.length; k++) {
      var item = document.createElement('li');
      item.textContent = shown[k];
      item.onmousedown = (function (word) {
        return function (event) {
          event.preventDefault();
          choose(word);
        };
      })(shown[k]);
      list.appendChild(item);
    }
    list.style.visibility = 'hidden';
    document.body.appendChild(list);
    list.style.top = (listTop(place, list.getBoundingClientRect().width) + window.pageYOffset) + 'px';
    list.style.visibility = '';
  }
  // The bottom of the box, or of the lowest search bar button that lies
  // under the box's line and across the list's width.
  function listTop(place, width) {
    var top = place.bottom;
    var buttons = document.querySelectorAll('form.searchBar input[type="submit"], form.searchBar input[type="button"]');
    for (var i = 0; i < buttons.length; i++) {
      var b = buttons[i].getBoundingClientRect();
      var below = b.bottom > place.bottom && b.top < place.bottom + 3 * place.height;
      var across = b.right > place.left && b.left < place.left + width;
      if (below && across && b.width > 0) top = Math.max(top, b.bottom);
    }
    return top;
  }

  box.addEventListener('input', show);
  box.addEventListener('keydown', function (event) {
    if (!list) return;
    var key = event.keyCode;
    if (key === 40) {
      mark((selected + 1) % shown.length);
      event.preventDefault();
    } else if (key === 38) {
      mark(selected <= 0 ? shown.length - 1 : selected - 1);
      event.preventDefault();
    } else if (key === 13 && selected >= 0) {
      choose(shown[selected]);
      event.preventDefault();
    } else if (key === 27) {
      hide();
    }
  });
  box.addEventListener('blur', function () {
    setTimeout(hide, 150);
  });
  return { words: words, hide: hide };
}

// A larger picture of a result beside its thumbnail while the pointer is on
// it. The cell keeps the picture's address in the hidden field "frm<id>" for
// the thumbnail "img<id>".
function OnMouseOver(event) {
  event = event || window.event;
  var thumb = event.target || event.srcElement;
  if (!thumb || !thumb.id || thumb.id.indexOf('img') !== 0) return;
  var source = document.getElementById('frm' + thumb.id.substring(3));
  if (!source || !source.value) return;
  var preview = document.getElementById('hoverPreview');
  if (!preview) {
    preview = document.createElement('div');
    preview.id = 'hoverPreview';
    preview.appendChild(document.createElement('img'));
    document.body.appendChild(preview);
  }
  preview.firstChild.src = source.value;
  var place = thumb.getBoundingClientRect();
  var left = place.right + 8;
  if (left + 500 > window.innerWidth) left = Math.max(0, place.left - 500);
  preview.style.left = (left + window.pageXOffset) + 'px';
  preview.style.top = (place.top + window.pageYOffset) + 'px';
  preview.style.display = 'block';
  thumb.onmouseout = function () {
    preview.style.display = 'none';
  };
}

// The TAG field (or fields) of a tag form: false, after saying so, when no
// tag was typed, so that the form is not sent.
function checkTags(field) {
  var fields = [];
  if (field && typeof field.value === 'string') {
    fields.push(field);
  } else if (field && field.length !== undefined) {
    for (var i = 0; i < field.length; i++) fields.push(field[i]);
  }
  for (var k = 0; k < fields.length; k++) {
    if (fields[k].value.replace(/^\s+|\s+$/g, '') !== '') return true;
  }
  alert('Please type a tag first.');
  if (fields.length > 0 && fields[0].focus) fields[0].focus();
  return false;
}

// Hides a button and shows the group of controls it stands for, then puts
// the cursor into the field (or the group's first text box when the page
// names no field).
function changeVisibility(buttonId, groupId, field, display) {
  var button = document.getElementById(buttonId);
  var group = document.getElementById(groupId);
  if (button) button.style.display = 'none';
  if (group) group.style.display = display || 'inline';
  if (field && field.focus) {
    field.focus();
  } else if (field && field.length && field[0].focus) {
    field[0].focus();
  } else if (group) {
    var boxes = group.getElementsByTagName('input');
    for (var i = 0; i < boxes.length; i++) {
      if (boxes[i].type === 'text') {
        boxes[i].focus();
        break;
      }
    }
  }
}

// Shows a group's state in its toggle link. The pages hand over the link's
// new content as markup ('<img ...>'); a plain address only changes the
// picture.
function setToggleContent(toggleId, content, open) {
  var toggle = document.getElementById(toggleId);
  if (!toggle || !content) return;
  if (String(content).charAt(0) === '<') {
    toggle.innerHTML = content;
    return;
  }
  var pictures = toggle.getElementsByTagName('img');
  if (pictures.length === 0) return;
  pictures[0].src = content;
  pictures[0].alt = open ? '[Collapse group]' : '[Expand group]';
  pictures[0].title = pictures[0].alt;
}

// Opens or closes one group of a grouped results page.
function toggleVisibility(bodyId, toggleId, collapseContent, expandContent) {
  var body = document.getElementById(bodyId);
  if (!body) return;
  var opening = body.style.display === 'none';
  body.style.display = opening ? '' : 'none';
  setToggleContent(toggleId, opening ? collapseContent : expandContent, opening);
}

// Opens (visible 1) or closes the groups first to last.
function setBulkVisibility(bodyPrefix, togglePrefix, content, visible, first, last) {
  for (var i = first; i <= last; i++) {
    var body = document.getElementById(bodyPrefix + i);
    if (body) body.style.display = visible ? '' : 'none';
    setToggleContent(togglePrefix + i, content, visible);
  }
}

// Posts the arguments to the search program and shows its answer, an HTML
// fragment, inside the element of that id.
function xmlHttpPost(url, args, targetId) {
  var request = new XMLHttpRequest();
  request.open('POST', url, true);
  request.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');
  request.onreadystatechange = function () {
    if (request.readyState !== 4) return;
    var target = document.getElementById(targetId);
    if (!target) return;
    if (request.status === 200) {
      target.innerHTML = request.responseText;
    } else {
      target.innerHTML = '<p class="fontNOK">The request failed (' + request.status + ').</p>';
    }
  };
  request.send(args);
}

// Shows or hides the children of a taxonomy tree node ("sub" + id) and
// turns its icon ("<id>icon") accordingly.
function expandCollapseTree(id) {
  var children = document.getElementById('sub' + id);
  if (!children) return;
  var opening = children.style.display === 'none';
  children.style.display = opening ? 'block' : 'none';
  var icon = document.getElementById(id + 'icon');
  if (icon) icon.className = opening ? 'collapseTree' : id.indexOf('rel') === 0 ? 'relExpandTree' : 'expandTree';
}

// Asks before a tag ("*": every tag of the item) is removed.
function confirmRemove(tag) {
  return window.confirm(tag === '*' ? 'Remove every tag of this item?' : 'Remove the tag "' + tag + '"?');
}

// The start page's gallery: the pictures listed in the collection's gallery
// list (<url> elements), shown in the element of that id.
function showGallery(listUrl, targetId) {
  var target = document.getElementById(targetId);
  if (!target) return;
  var request = new XMLHttpRequest();
  request.open('GET', listUrl, true);
  request.onreadystatechange = function () {
    if (request.readyState !== 4 || request.status !== 200 || !request.responseXML) return;
    var urls = request.responseXML.getElementsByTagName('url');
    for (var i = 0; i < urls.length; i++) {
      var cell = document.createElement('span');
      var picture = document.createElement('img');
      picture.src = urls[i].textContent;
      picture.alt = '';
      cell.appendChild(picture);
      target.appendChild(cell);
    }
  };
  request.send(null);
}

// The shot player of the item details page. A file the browser cannot play
// shows no picture and no message of its own: an error while the file loads
// or decodes, or a type no browser decodes (data-type, the content type the
// video program sends: MPEG-1 and MPEG-2), puts the sentence and download
// link written after the player ("videoFallback") in its place. An empty
// canPlayType alone proves nothing: browsers answer it for the container
// only, and play many a QuickTime or Matroska file whose type they do not
// claim.
function replaceVideoPlayer(video) {
  if (!video || !video.parentNode) return;
  video.parentNode.removeChild(video);
  video.removeAttribute('src');
  video.load();
  var fallback = document.getElementById('videoFallback');
  if (fallback) fallback.hidden = false;
}

// Called just after the player is written: an error may already have come.
function checkVideoPlayer(video) {
  if (!video) return;
  var type = video.getAttribute('data-type');
  var undecodable = type === 'video/mpeg' && video.canPlayType(type) === '';
  if (video.error || undecodable) replaceVideoPlayer(video);
}

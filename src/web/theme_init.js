// Applies the stored colour theme while the head is parsed, so the first paint already uses it.
(function () {
  var theme = null;
  try {
    theme = window.localStorage.getItem('corvane-theme');
  } catch (e) {
    theme = null;
  }
  document.documentElement.setAttribute('data-theme', theme === null ? 'light' : theme);
})();
